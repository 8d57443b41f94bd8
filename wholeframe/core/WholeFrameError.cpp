/*
 * Turns an error case and its payload into the user message once, at construction, so that what()
 * only hands out a stored string.
 */
#include "wholeframe/core/WholeFrameError.h"

#include <charconv>

namespace velmora {
namespace {

// The longest int64_t, -9223372036854775808, takes 20 characters, so 24 always suffice. to_chars
// writes no terminator, hence the explicit end pointer.
std::string decimal(int64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string messageOf(WholeFrameError::Case kind, int64_t index, const std::string& detail) {
    using C = WholeFrameError::Case;
    switch (kind) {
    case C::nonMonotonicPTS: return "源 PTS 未严格递增：样本 " + decimal(index);
    case C::invalidDuration: return "源时长不是正数：样本 " + decimal(index);
    case C::sampleMismatch: return "诊断解码与源时间索引不一致：样本 " + decimal(index);
    case C::readerFailure: return "整画面诊断读取失败：" + detail;
    case C::invalidTime: return "源样本时间不是有效数值";
    case C::invalidMatrix: return "整画面矩阵非有限或不可逆";
    case C::invalidSize: return "整画面尺寸无效";
    case C::unsupportedOrientation: return "暂不支持带缩放或剪切的源方向矩阵";
    case C::invalidShotPlan: return "镜头分段计划必须从样本零开始并严格递增";
    case C::sourceChanged: return "源文件或轨道身份已变化";
    case C::cancelled: return "整画面诊断已取消";
    case C::staleJob: return "整画面任务已过期，禁止写回";
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn about
    // an unhandled case.
    return {};
}

}  // namespace

// The message reads the member detail_, because the parameter has already been moved from; detail_
// must stay declared before message_.
WholeFrameError::WholeFrameError(Case kind, int64_t sampleIndex, std::string detail)
    : kind_(kind), sampleIndex_(sampleIndex), detail_(std::move(detail)),
      message_(messageOf(kind, sampleIndex, detail_)) {}

}  // namespace velmora
