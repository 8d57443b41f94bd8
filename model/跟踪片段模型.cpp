/*
 * Checks, orders and serializes tracking segments. The public constructor rejects a bad time
 * range, whereas decoding fills the fields one by one and can yield a segment the constructor
 * would have refused. Code that needs a usable target therefore asks 目标初始化有效 instead of relying on
 * the segment's existence.
 */
#include "model/跟踪片段模型.h"

#include <algorithm>
#include <cmath>

namespace velmora {

跟踪片段模型::跟踪片段模型(Uuid id_, double 开始, double 结束, bool 激活, std::optional<归一化跟踪框> 框,
                         std::optional<double> 初始化, 跟踪片段状态 状态, std::optional<std::string> 描述,
                         std::optional<std::string> 结果引用, std::optional<velmora::跟踪结果> 结果,
                         std::optional<bool> 系统整段)
    : id(id_),
      开始时间(开始),
      结束时间(结束),
      是否当前激活(激活),
      跟踪框(框),
      初始化时间(初始化),
      跟踪状态(状态),
      目标描述(std::move(描述)),
      跟踪结果引用(std::move(结果引用)),
      跟踪结果(std::move(结果)),
      是否系统整段处理(系统整段) {
    // Negated as a whole because comparisons with NaN are false; 开始 < 0 || 开始 > 结束 would let NaN
    // through.
    if (!(开始 >= 0 && 开始 <= 结束)) throw 跟踪片段异常(跟踪片段错误::时间范围无效, "跟踪片段错误.时间范围无效");
}

bool 跟踪片段模型::目标初始化有效() const {
    // The finite test is not redundant: with an infinite 结束时间, an infinite initialization time
    // would pass 包含时间.
    return 跟踪框 && 初始化时间 && std::isfinite(*初始化时间) && 包含时间(*初始化时间);
}

void 跟踪片段模型::按开始时间排序(std::vector<跟踪片段模型>& 片段) {
    std::stable_sort(片段.begin(), 片段.end(), [](const 跟踪片段模型& a, const 跟踪片段模型& b) {
        if (a.开始时间 != b.开始时间) return a.开始时间 < b.开始时间;
        return a.id.text() < b.id.text();
    });
}

Json JsonCodec<跟踪片段模型>::encode(const 跟踪片段模型& s) {
    Json j = Json::object();
    putField(j, "id", s.id);
    putField(j, "开始时间", s.开始时间);
    putField(j, "结束时间", s.结束时间);
    putField(j, "是否当前激活", s.是否当前激活);
    putField(j, "跟踪框", s.跟踪框);
    putField(j, "初始化时间", s.初始化时间);
    putField(j, "跟踪状态", s.跟踪状态);
    putField(j, "目标描述", s.目标描述);
    putField(j, "跟踪结果引用", s.跟踪结果引用);
    putField(j, "跟踪结果", s.跟踪结果);
    putField(j, "是否系统整段处理", s.是否系统整段处理);
    return j;
}

跟踪片段模型 JsonCodec<跟踪片段模型>::decode(const Json& j) {
    // The private default constructor, open to this codec as a friend, is what skips the range
    // check.
    跟踪片段模型 s;
    s.id = getField<Uuid>(j, "id");
    s.开始时间 = getField<double>(j, "开始时间");
    s.结束时间 = getField<double>(j, "结束时间");
    s.是否当前激活 = getField<bool>(j, "是否当前激活");
    s.跟踪框 = getOptionalField<归一化跟踪框>(j, "跟踪框");
    s.初始化时间 = getOptionalField<double>(j, "初始化时间");
    s.跟踪状态 = getField<跟踪片段状态>(j, "跟踪状态");
    s.目标描述 = getOptionalField<std::string>(j, "目标描述");
    s.跟踪结果引用 = getOptionalField<std::string>(j, "跟踪结果引用");
    s.跟踪结果 = getOptionalField<跟踪结果>(j, "跟踪结果");
    s.是否系统整段处理 = getOptionalField<bool>(j, "是否系统整段处理");
    return s;
}

}  // namespace velmora
