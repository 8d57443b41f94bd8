/*
 * Answers from a material, its plan and the layout whether a stabilized picture can be shown and
 * with which transform. 计算标准画面 first settles whether stabilization applies, then builds the
 * content transform; 帧到内容 maps stored pixels into the content box, and 内容到面板 carries that box on
 * to the panel.
 */
#include "ui/preview/state/预览画面规则.h"

#include <algorithm>
#include <cmath>

#include "stabilization/core/目标稳定构图计算器.h"
#include "ui/preview/state/素材预览显示绑定.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/preview/state/稳定预览变换提供器.h"

namespace velmora::预览画面规则 {

bool 存在跟踪结果(const 素材模型* 素材) {
    if (!素材) return false;
    return std::any_of(素材->跟踪片段数组.begin(), 素材->跟踪片段数组.end(), [](const 跟踪片段模型& s) {
        return s.跟踪结果 && !s.跟踪结果->帧结果数组().empty();
    });
}

bool 稳定预览可用(const 素材模型* 素材, bool 存在当前计划) {
    if (!素材) return false;
    switch (素材->稳定模式) {
        case 稳定模式::disabled: return false;
        case 稳定模式::target: return 素材->正式导出可用();
        case 稳定模式::global: return 存在当前计划;
    }
    return false;
}

目标稳定预览模式 整画面有效显示模式(const 素材模型* 素材, bool 存在当前计划) {
    if (!素材) return 目标稳定预览模式::原视频;
    // A plan counts in global mode only; in another mode the preference is asked as if there were
    // none.
    return 整画面预览显示偏好服务::有效显示模式(*素材, 素材->稳定模式 == 稳定模式::global && 存在当前计划);
}

void 应用显示模式(预览变换状态& 状态, const 素材模型* 素材, bool 存在当前计划) {
    if (!素材 || 素材->稳定模式 == 稳定模式::disabled) {
        状态.设置显示模式(目标稳定预览模式::原视频);
        return;
    }
    if (素材->稳定模式 == 稳定模式::target) {
        状态.按素材设置显示模式(素材);
        return;
    }
    状态.设置显示模式(整画面有效显示模式(素材, 存在当前计划));
}

标准画面 计算标准画面(const 标准画面输入& in) {
    const double m = in.内容宽, o = in.内容高;
    const auto mode = in.素材 ? in.素材->稳定模式 : 稳定模式::disabled;
    bool available = false;
    if (mode == 稳定模式::global) available = in.整画面计划 != nullptr;
    if (mode == 稳定模式::target) available = in.目标变换.has_value();
    标准画面 out;
    // The gate has to refuse when the data is absent, since the plan and the target transform are
    // dereferenced below without another check.
    out.显示稳定 = !in.正在显示跟踪预览 && 稳定后预览渲染门控::应渲染稳定画面(in.显示模式, available);
    if (out.显示稳定 && mode == 稳定模式::global && in.帧时间) {
        // The plan's transform carries the framing itself, exactly as the export applies it.
        if (auto T = WholeFrame预览变换提供器::变换(*in.整画面计划, *in.帧时间, m, o, in.构图偏移)) {
            out.变换 = *T;
            return out;
        }
    }
    // Also reached when the plan has no transform for this frame: 显示稳定 then stays true, but only
    // the framing moves the picture.
    目标稳定仿射变换 T = 目标稳定仿射变换::单位;
    if (out.显示稳定 && mode == 稳定模式::target) T = *in.目标变换;
    out.变换 = 目标稳定构图计算器::应用构图偏移(T, in.构图偏移, m, o);
    return out;
}

目标稳定仿射变换 内容到面板(double W, double H, double 平移X, double 平移Y, double 倍率, double m, double o) {
    // p -> (W/2 + pan.x, H/2 + pan.y) + s * (p - (m/2, o/2))
    目标稳定仿射变换 t;
    t.a = 倍率;
    t.d = 倍率;
    // With W = 800, m = 1920, zoom 0.25 and no pan, tx = 400 - 240 = 160, so the box spans 160 to
    // 640.
    t.tx = W / 2 + 平移X - 倍率 * m / 2;
    t.ty = H / 2 + 平移Y - 倍率 * o / 2;
    return t;
}

目标稳定仿射变换 帧到内容(const PreferredTransform& r, double naturalW, double naturalH, double m, double o) {
    // Turn upright with the rotation part, then move the turned box back to the origin.
    目标稳定仿射变换 turn;
    turn.a = r.a;
    turn.b = r.b;
    turn.c = r.c;
    turn.d = r.d;
    const 二维点 corners[] = {{0, 0}, {naturalW, 0}, {0, naturalH}, {naturalW, naturalH}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& p : corners) {
        const auto q = turn.变换点(p);
        minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    }
    // The preferred transform's own translation is not used; a turn that puts x in [-1080, 0] gets
    // tx = 1080.
    turn.tx = -minX;
    turn.ty = -minY;
    const double dw = maxX - minX, dh = maxY - minY;
    目标稳定仿射变换 scale;
    // An empty or non-finite box keeps the default scale instead of dividing by zero.
    if (dw > 0 && dh > 0 && std::isfinite(dw) && std::isfinite(dh)) {
        scale.a = m / dw;
        scale.d = o / dh;
    }
    return scale * turn;
}

中央提示 选择中央提示(bool 有素材, bool 有画面, bool 正在加载, bool 有播放错误) {
    if (!有素材) return 中央提示::无;
    if (有播放错误) return 中央提示::播放错误;
    if (!有画面) return 中央提示::准备占位;
    return 正在加载 ? 中央提示::正在加载 : 中央提示::无;
}

}  // namespace velmora::预览画面规则
