/*
 * Carries a target box and its time between the material's single pending slot and its segments.
 * The operations that answer with a result finish their checks before the first write and stamp
 * the update time last, while the two transfer functions return silently when they do not apply.
 * The lookups hand out copies of segments, so changing one does not reach the material.
 */
#include "model/目标框管理服务.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::string_view 显示消息(目标框错误 e) {
    switch (e) {
        case 目标框错误::全局稳定不支持目标框: return "全局稳定模式不能选择目标";
        case 目标框错误::片段不存在: return "可直接在视频画面中拖动框选目标";
        case 目标框错误::初始化时间不在片段内: return "请将播放头移动到当前跟踪范围内";
        case 目标框错误::目标框无效: return "目标框尺寸太小";
        case 目标框错误::没有目标框: return "当前没有可删除的目标框";
    }
    return {};
}

namespace 目标框管理服务 {

namespace {

// The pointer refers into the material's segment array and is valid only until that array is
// resized or reordered.
跟踪片段模型* findSegment(素材模型& m, const Uuid& id) {
    for (auto& s : m.跟踪片段数组)
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace

目标框操作结果 设置目标框(素材模型& 素材, std::optional<Uuid> 片段ID, const 归一化跟踪框& 框, double 初始化时间) {
    if (素材.稳定模式 != 稳定模式::target) return 目标框操作结果::失败(目标框错误::全局稳定不支持目标框);
    // The negated comparison also refuses NaN, which width < minimum would let through. A side of
    // exactly 0.01 passes.
    if (!(框.width >= 最小归一化边长) || !(框.height >= 最小归一化边长))
        return 目标框操作结果::失败(目标框错误::目标框无效);
    if (!片段ID) {
        // A pending box lies on the clip's time line (stored times).
        const auto line = 素材.时间线();
        // Without a time line the lower limit is 0 and there is no upper one. On a line from 10 to
        // 20, both ends are accepted and 9.9 is refused.
        const double first = line ? line->起点 : 0.0;
        if (!std::isfinite(初始化时间) || 初始化时间 < first) return 目标框操作结果::失败(目标框错误::初始化时间不在片段内);
        if (line && 初始化时间 > line->终点()) return 目标框操作结果::失败(目标框错误::初始化时间不在片段内);
        素材.待绑定目标初始化 = 目标初始化模型{Uuid::generate(), 素材.id, 初始化时间, 框, std::nullopt};
    } else {
        跟踪片段模型* segment = findSegment(素材, *片段ID);
        if (!segment) return 目标框操作结果::失败(目标框错误::片段不存在);
        if (!std::isfinite(初始化时间) || !segment->包含时间(初始化时间))
            return 目标框操作结果::失败(目标框错误::初始化时间不在片段内);
        segment->跟踪框 = 框;
        segment->初始化时间 = 初始化时间;
        // A pending box left here could later be bound to this segment and overwrite the box just
        // set.
        素材.待绑定目标初始化.reset();
    }
    素材.更新时间 = 当前日期();
    return 目标框操作结果::成功();
}

目标框操作结果 删除待绑定目标框(素材模型& 素材) {
    if (!素材.待绑定目标初始化) return 目标框操作结果::失败(目标框错误::没有目标框);
    素材.待绑定目标初始化.reset();
    素材.更新时间 = 当前日期();
    return 目标框操作结果::成功();
}

目标框操作结果 删除片段目标框(素材模型& 素材, const Uuid& 片段ID) {
    跟踪片段模型* segment = findSegment(素材, 片段ID);
    if (!segment) return 目标框操作结果::失败(目标框错误::片段不存在);
    if (!segment->跟踪框 && !segment->初始化时间) return 目标框操作结果::失败(目标框错误::没有目标框);
    segment->跟踪框.reset();
    segment->初始化时间.reset();
    素材.更新时间 = 当前日期();
    return 目标框操作结果::成功();
}

void 绑定待绑定目标框(素材模型& 素材, const Uuid& 片段ID) {
    if (!素材.待绑定目标初始化) return;
    // This is a reference into the optional, so the reset has to come after both values are
    // copied.
    const 目标初始化模型& pending = *素材.待绑定目标初始化;
    跟踪片段模型* segment = findSegment(素材, 片段ID);
    if (!segment || pending.素材ID != 素材.id || !segment->包含时间(pending.初始化时间)) return;
    segment->跟踪框 = pending.目标框;
    segment->初始化时间 = pending.初始化时间;
    素材.待绑定目标初始化.reset();
}

void 转为待绑定目标框(素材模型& 素材, long long 片段索引) {
    if (片段索引 < 0 || 片段索引 >= static_cast<long long>(素材.跟踪片段数组.size())) return;
    跟踪片段模型& segment = 素材.跟踪片段数组[static_cast<std::size_t>(片段索引)];
    // A segment that has only a box or only a time is left as it is.
    if (!segment.跟踪框 || !segment.初始化时间) return;
    if (!素材.待绑定目标初始化)
        素材.待绑定目标初始化 =
            目标初始化模型{Uuid::generate(), 素材.id, *segment.初始化时间, *segment.跟踪框, std::nullopt};
    segment.跟踪框.reset();
    segment.初始化时间.reset();
}

std::optional<跟踪片段模型> 查找时间所在片段(const 素材模型& 素材, double 时间) {
    if (素材.稳定模式 != 稳定模式::target || !std::isfinite(时间)) return std::nullopt;
    for (const auto& s : 素材.跟踪片段数组) {
        if (s.是否当前激活) {
            // The first active segment settles the answer: with it at 0 to 2 and another at 3 to
            // 5, time 4 finds nothing.
            if (s.包含时间(时间)) return s;
            return std::nullopt;
        }
    }
    for (const auto& s : 素材.跟踪片段数组)
        if (s.包含时间(时间)) return s;
    return std::nullopt;
}

std::optional<跟踪片段模型> 查找时间所在带框片段(const 素材模型& 素材, double 时间) {
    if (素材.稳定模式 != 稳定模式::target || !std::isfinite(时间)) return std::nullopt;
    for (const auto& s : 素材.跟踪片段数组)
        if (s.跟踪框 && s.包含时间(时间)) return s;
    return std::nullopt;
}

std::optional<归一化跟踪框> 由矩形构建目标框(double x, double y, double 宽度, double 高度) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(宽度) || !std::isfinite(高度)) return std::nullopt;
    // A drag to the left or upwards gives a negative size: x 0.8 with width -0.3 becomes x 0.5
    // with width 0.3.
    if (宽度 < 0) {
        x += 宽度;
        宽度 = -宽度;
    }
    if (高度 < 0) {
        y += 高度;
        高度 = -高度;
    }
    // Clamping the edges, not the size, cuts off what lies outside: x -0.2 with width 0.5 has
    // edges 0 and 0.3, so the width is 0.3.
    const double left = std::clamp(x, 0.0, 1.0);
    const double top = std::clamp(y, 0.0, 1.0);
    const double right = std::clamp(x + 宽度, 0.0, 1.0);
    const double bottom = std::clamp(y + 高度, 0.0, 1.0);
    const double w = std::min(right - left, 1.0 - left);
    const double h = std::min(bottom - top, 1.0 - top);
    try {
        return 归一化跟踪框(left, top, w, h);
    } catch (const 归一化跟踪框异常&) {
        return std::nullopt;
    }
}

}  // namespace 目标框管理服务

}  // namespace velmora
