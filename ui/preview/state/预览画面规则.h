#pragma once
// The decisions behind the preview's picture: whether a stabilized picture
// can be shown for a material, which picture the preview starts with, the
// transform of the standard (CPU) picture at the displayed frame, and where
// a content point lands in the panel. Pure functions, so the preview widgets
// only draw what these answer.

#include <optional>

#include "model/素材模型.h"
#include "platform/core/media_time.h"
#include "platform/media/media_probe.h"
#include "stabilization/core/目标稳定仿射变换.h"
#include "stabilization/values/目标稳定构图偏移.h"
#include "stabilization/values/目标稳定预览模式.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

class 预览变换状态;

namespace 预览画面规则 {

// Some segment holds a tracking result with at least one frame.
bool 存在跟踪结果(const 素材模型* 素材);
// disabled: never; target: its formal export resolves; global: a current plan exists.
bool 稳定预览可用(const 素材模型* 素材, bool 存在当前计划);
// The whole-frame picture to show: the stored choice gated on a current plan.
目标稳定预览模式 整画面有效显示模式(const 素材模型* 素材, bool 存在当前计划);
// Sets the transform state's display mode for a newly shown material.
void 应用显示模式(预览变换状态& 状态, const 素材模型* 素材, bool 存在当前计划);

struct 标准画面输入 {
    const 素材模型* 素材 = nullptr;
    目标稳定预览模式 显示模式 = 目标稳定预览模式::原视频;
    bool 正在显示跟踪预览 = false;
    // The material's current render plan (global mode), else none.
    const WholeFrameRenderPlan* 整画面计划 = nullptr;
    // The target transform of the displayed frame when a current trajectory
    // cache gives one (target mode), else none.
    std::optional<目标稳定仿射变换> 目标变换;
    // Exact time of the frame on screen.
    std::optional<MediaTime> 帧时间;
    double 内容宽 = 1;
    double 内容高 = 1;
    目标稳定构图偏移 构图偏移;
};
struct 标准画面 {
    bool 显示稳定 = false;
    // Content points (at 100 %) to where they are drawn in the content box,
    // framing applied.
    目标稳定仿射变换 变换;
};
// The stabilized picture needs the stabilized display mode and the data for
// it; without it the picture is the source moved by the framing only. A
// whole-frame frame the plan does not cover shows unstabilized.
标准画面 计算标准画面(const 标准画面输入& 输入);

// The one text in the middle of the preview, never two over each other:
// a playback error; else, without a picture, the preparing placeholder
// (which stands for the loading too); else, while loading over a picture,
// the loading badge; else nothing. Nothing without a material.
enum class 中央提示 { 无, 准备占位, 正在加载, 播放错误 };
中央提示 选择中央提示(bool 有素材, bool 有画面, bool 正在加载, bool 有播放错误);

// Where the content box (m x o, after its own transform) lands in a panel of
// W x H: its centre at the panel's centre moved by the pan, scaled by zoom.
目标稳定仿射变换 内容到面板(double W, double H, double 平移X, double 平移Y, double 倍率, double m, double o);
// A stored frame of naturalW x naturalH pixels, turned upright by the
// preferred transform and scaled to fill the content box m x o.
目标稳定仿射变换 帧到内容(const PreferredTransform& 方向, double naturalW, double naturalH, double m, double o);

}  // namespace 预览画面规则

}  // namespace velmora
