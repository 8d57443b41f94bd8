/*
 * Maps each quality state to its Chinese label, and a value outside the enumeration to an empty
 * view.
 */
#include "model/跟踪质量状态.h"

namespace velmora {

std::string_view 显示名称(跟踪质量状态 v) {
    switch (v) {
        case 跟踪质量状态::good: return "正常";
        case 跟踪质量状态::warning: return "质量下降";
        case 跟踪质量状态::poor: return "质量较低";
        case 跟踪质量状态::suspectedLost: return "疑似丢失";
        case 跟踪质量状态::confirmedLost: return "确认丢失";
    }
    return {};
}

}  // namespace velmora
