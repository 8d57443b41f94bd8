#include "wholeframe/session/WholeFrameErrorText.h"

#include <system_error>

#include "pipeline/global/全局稳定流水线分析后端错误.h"
#include "platform/core/cancel_token.h"
#include "platform/media/media_error.h"
#include "wholeframe/core/WholeFrameCropPlanError.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/source/WholeFrameStabilityRangeService.h"
#include "wholeframe/core/WholeFrameTrajectoryError.h"

namespace velmora {
namespace {

// The range errors carry no text of their own; the timeline words them for
// a drag, these are the session's words for a run that could not map its range.
std::string rangeText(WholeFrameStabilityRangeError::Case kind) {
    using C = WholeFrameStabilityRangeError::Case;
    switch (kind) {
    case C::invalidDuration: return "全局稳定范围的视频时长无效";
    case C::invalidRange: return "全局稳定范围无效";
    case C::tooShort: return "全局稳定范围太短";
    case C::noSourceSamples: return "全局稳定范围内没有源样本";
    case C::fewerThanTwoSourceSamples: return "全局稳定范围内的源样本少于两个";
    }
    return "全局稳定范围无效";
}

}  // namespace

bool wholeFrameIsCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (const WholeFrameError& e) {
        return e.kind() == WholeFrameError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

std::string wholeFrameErrorDescription(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const WholeFrameError& e) {
        return e.localizedDescription();
    } catch (const WholeFrameCropPlanError& e) {
        return e.errorDescription();
    } catch (const WholeFrameTrajectoryError& e) {
        return e.what();
    } catch (const WholeFrameStabilityRangeError& e) {
        return rangeText(e.kind());
    } catch (const 全局稳定流水线分析后端错误& e) {
        return e.错误描述();
    } catch (const MediaError& e) {
        return std::string(mediaErrorUserMessage(e.code()));
    } catch (const std::system_error&) {
        // The file stamp's failures: the path no longer resolves or its attributes cannot be read.
        return "源文件无法访问";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace velmora
