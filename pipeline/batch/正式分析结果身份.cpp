/*
 * Derives the identity of a material's current target result, turns identities into comparable
 * text keys, and checks that a receipt agrees with the identity it carries. Queries on the outer
 * identity pass through to whichever inner identity it holds. Making a receipt and re-checking a
 * kept one share a single test.
 */
#include "pipeline/batch/正式分析结果身份.h"

namespace velmora {

std::string 单段正式身份版本(const 跟踪结果& 结果) {
    return shortestDouble(结果.开始跟踪时间()) + "-" + shortestDouble(结果.结束跟踪时间()) + "-" +
           std::to_string(结果.帧结果数组().size());
}

const Uuid& 目标稳定正式结果身份::素材ID() const {
    return std::visit([](const auto& v) -> const Uuid& { return v.素材ID; }, 值_);
}

const std::string& 目标稳定正式结果身份::正式身份版本() const {
    return std::visit([](const auto& v) -> const std::string& { return v.正式身份版本; }, 值_);
}

std::string 目标稳定正式结果身份::去重键() const {
    if (const auto* s = 单段值()) return "single|" + s->片段ID.text() + "|" + s->正式身份版本;
    // The variant has two cases, so with the single one ruled out this pointer is set.
    const auto& m = *多段值();
    std::string ids;
    // Order counts: segments A, B give "A,B", while B, A give another key.
    for (size_t i = 0; i < m.排序片段ID数组.size(); ++i) {
        if (i) ids += ",";
        ids += m.排序片段ID数组[i].text();
    }
    return "multi|" + ids + "|" + m.正式身份版本;
}

std::optional<目标稳定正式结果身份> 目标稳定正式结果身份::从素材解析(const 素材模型& 素材) {
    // The sub-mode alone picks the binding; when that one fails, the other kind is not tried.
    if (素材.目标稳定子模式 == 目标稳定子模式::multipleSegments) {
        auto r = 素材.解析多段正式导出目标();
        if (!r) return std::nullopt;
        return 多段({素材.id, r->目标.排序片段ID数组, r->目标.轨迹版本});
    }
    auto r = 素材.解析单段正式导出目标();
    if (!r) return std::nullopt;
    return 单段({素材.id, r->目标.片段ID, 单段正式身份版本(r->跟踪结果)});
}

const Uuid& 正式分析结果身份::素材ID() const {
    if (const auto* g = 全局值()) return g->素材ID;
    return 目标值()->素材ID();
}

std::string 正式分析结果身份::去重键() const {
    if (const auto* g = 全局值()) return g->去重键();
    return 目标值()->去重键();
}

namespace {
bool 回执成立(const Uuid& 素材ID, 稳定算法类型 稳定算法, const 正式分析结果身份& 身份) {
    if (const auto* g = 身份.全局值()) {
        // Only the global case has digests to check, and an empty one voids the receipt even when
        // material and algorithm match.
        if (g->源文件指纹摘要.empty() || g->RenderPlan身份摘要.empty() || 稳定算法 != 稳定算法类型::全局稳定)
            return false;
    } else if (稳定算法 != 稳定算法类型::目标稳定) {
        return false;
    }
    return 身份.素材ID() == 素材ID;
}
}  // namespace

std::optional<分析任务完成回执> 分析任务完成回执::创建(Uuid 运行ID, Uuid 任务ID, Uuid 素材ID, 稳定算法类型 稳定算法,
                                                     正式分析结果身份 正式结果身份, 日期 创建时间) {
    if (!回执成立(素材ID, 稳定算法, 正式结果身份)) return std::nullopt;
    return 分析任务完成回执{运行ID, 任务ID, 素材ID, 稳定算法, std::move(正式结果身份), 创建时间};
}

bool 分析任务完成回执::是否有效() const { return 回执成立(素材ID, 稳定算法, 正式结果身份); }

}  // namespace velmora
