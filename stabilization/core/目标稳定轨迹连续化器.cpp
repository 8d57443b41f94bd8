/*
 * Classifies tracked frames by their fallback reason and bridges stretches of held samples. The
 * cache builder sets the sample flags with the two predicates, and 连续化 later reads only the hold
 * flag to find each stretch.
 */
#include "stabilization/core/目标稳定轨迹连续化器.h"

#include "stabilization/core/稳定变换连续插值器.h"

#include <string>
#include <string_view>

namespace velmora::目标稳定轨迹连续化器 {

namespace {

// Letter case is folded for ASCII only: the fallback reasons are ASCII words or Chinese.
bool 忽略大小写包含(std::string_view text, std::string_view lowerNeedle) {
    // Only the text is folded, so the needle must already be lower case.
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded.find(lowerNeedle) != std::string::npos;
}

}  // namespace

bool 是否保持帧(const 跟踪帧结果& 帧) {
    if (帧.是否丢失 || 帧.帧状态 != 跟踪帧状态::低置信度 || !帧.回退原因 || 帧.回退原因->empty()) return false;
    const std::string& r = *帧.回退原因;
    // "recovery" is narrower than the "recover" tested by 是否恢复帧: a reason of "recovered" marks a
    // recovery but not a hold.
    return 忽略大小写包含(r, "held") || 忽略大小写包含(r, "recovery") || r.find("保持") != std::string::npos ||
           r.find("恢复") != std::string::npos || r.find("无有效") != std::string::npos;
}

bool 是否恢复帧(const 跟踪帧结果& 帧) {
    return 帧.回退原因 && (忽略大小写包含(*帧.回退原因, "recover") || 帧.回退原因->find("恢复") != std::string::npos);
}

std::vector<目标稳定轨迹样本> 连续化(const std::vector<目标稳定轨迹样本>& 样本数组) {
    std::vector<目标稳定轨迹样本> out = 样本数组;
    const std::size_t n = out.size();
    if (n < 3) return out;
    std::size_t j = 0;
    while (j < n) {
        if (!out[j].是否保持) {
            ++j;
            continue;
        }
        std::size_t i = j;
        while (i < n && out[i].是否保持) ++i;
        // A hold at either end of the list lacks a neighbour on one side and keeps its transforms.
        if (j > 0 && i < n) {
            const auto& before = 样本数组[j - 1];
            const auto& after = 样本数组[i];
            const double t0 = before.时间, t1 = after.时间;
            if (t1 > t0) {
                // Between good samples at 1.0 and 1.4, a held one at 1.1 gets the factor 0.25.
                for (std::size_t k = j; k < i; ++k)
                    out[k].变换 = 稳定变换连续插值器::插值(before.变换, after.变换, (out[k].时间 - t0) / (t1 - t0));
            }
        }
        j = i;
    }
    return out;
}

}  // namespace velmora::目标稳定轨迹连续化器
