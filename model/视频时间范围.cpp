/*
 * Checks a range when it is constructed but not when it is decoded: decode goes through 未校验, so a
 * stored negative or reversed range comes back as written.
 */
#include "model/视频时间范围.h"

namespace velmora {

视频时间范围::视频时间范围(double 开始, double 结束) {
    if (!(开始 >= 0 && 开始 <= 结束)) throw 视频时间范围异常(视频时间范围错误::范围无效, "视频时间范围错误.范围无效");
    开始时间 = 开始;
    结束时间 = 结束;
}

Json JsonCodec<视频时间范围>::encode(const 视频时间范围& r) {
    Json j = Json::object();
    putField(j, "开始时间", r.开始时间);
    putField(j, "结束时间", r.结束时间);
    return j;
}

视频时间范围 JsonCodec<视频时间范围>::decode(const Json& j) {
    return 视频时间范围::未校验(getField<double>(j, "开始时间"), getField<double>(j, "结束时间"));
}

}  // namespace velmora
