#pragma once
// What the preview area keeps for the material it shows, apart from the
// long-lived states it is given: the material itself, its source media
// description and the badge's read state, the guides and box toggles, the
// preview's stabilization settings and render quality, and the material's
// current whole-frame render plan. It reacts to a material being shown the
// way the preview area must (display mode on first show, resets on a switch
// to another material, settings reloaded when the stored ones change, the
// source description read anew per material) so the widgets only bind to it.
// Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "media/源媒体描述.h"
#include "model/素材模型.h"
#include "platform/notifier.h"
#include "stabilization/core/目标稳定轨迹缓存.h"
#include "stabilization/values/目标稳定分量开关.h"
#include "stabilization/values/目标稳定防抖模式.h"
#include "stabilization/values/稳定配置快照.h"
#include "ui/preview/state/源媒体HUD状态.h"
#include "ui/preview/state/素材预览显示绑定.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

class 预览变换状态;
class 目标稳定构图控制状态;
class 源媒体信息服务;
class 导出稳定配置状态;

// Which renderer draws a stabilized target picture.
enum class 稳定预览渲染质量 { 标准, 专业GPU };
std::string_view 显示名称(稳定预览渲染质量 q);   // "标准渲染", "专业GPU亚像素"
namespace 稳定预览默认项 {
inline constexpr 稳定预览渲染质量 渲染质量 = 稳定预览渲染质量::专业GPU;
}

class 视频预览区状态 {
public:
    struct 依赖 {
        预览变换状态& 预览;
        目标稳定构图控制状态& 构图;
        // May be null: no descriptions are read then.
        源媒体信息服务* 源媒体信息 = nullptr;
        // The material's current whole-frame plan (none when there is none).
        std::function<std::optional<WholeFrameRenderPlan>(const Uuid&, const std::filesystem::path&)> 当前计划;
        // Commits the framing being edited (after a new safe area moved it back to the centre).
        std::function<void()> 提交正式构图;
        // Stores the settings a new trajectory was built with on the material.
        std::function<void(const Uuid&, const 稳定配置快照&)> 保存稳定预览配置;
        // The export's stabilization settings, kept in step with the preview's (may be null).
        导出稳定配置状态* 导出配置 = nullptr;
    };

    enum 字段 {
        素材字段,
        源媒体字段,
        显示详情字段,
        参考线字段,
        跟踪框字段,
        设置字段,
        渲染质量字段,
        优化中字段,
        计划字段,
        轨迹缓存字段,
    };

    explicit 视频预览区状态(依赖 deps);
    Notifier& notifier() { return notifier_; }

    // The material shown (none: nothing selected). The first call counts as
    // the view appearing.
    void 设置素材(const std::optional<素材模型>& 素材);
    const std::optional<素材模型>& 素材() const { return 素材_; }
    const 素材模型* 素材指针() const { return 素材_ ? &*素材_ : nullptr; }

    // Asks the plan provider again (call when the analysis session publishes).
    void 刷新整画面计划();
    const std::optional<WholeFrameRenderPlan>& 当前整画面计划() const { return 计划_; }
    bool 存在当前计划() const { return 计划_.has_value(); }

    const std::optional<源媒体描述>& 当前源媒体描述() const { return 描述_; }
    const 源媒体HUD状态& HUD状态() const { return HUD_; }
    bool 显示源媒体详情() const { return 显示详情_; }
    // The shown material's source file is known to be gone (a run ended on
    // it): the badge stops saying that the values describe the file there.
    bool 源文件缺失() const { return 源文件缺失_; }
    void 设置源文件缺失(bool v);
    void 设置显示源媒体详情(bool v);

    bool 显示参考线() const { return 参考线_; }
    void 设置显示参考线(bool v);
    bool 显示跟踪框() const { return 跟踪框_; }
    void 设置显示跟踪框(bool v);

    const 目标稳定分量开关& 分量开关() const { return 开关_; }
    void 设置分量开关(const 目标稳定分量开关& v);
    bool 防抖平滑() const { return 防抖平滑_; }
    void 设置防抖平滑(bool v);
    目标稳定防抖模式 稳定质量() const { return 稳定质量_; }
    void 设置稳定质量(目标稳定防抖模式 v);
    double 固定边缘填充倍率() const { return 填充倍率_; }
    // The smoothing in effect: the preset while smoothing is on, else 关闭.
    目标稳定防抖模式 有效防抖模式() const { return 防抖平滑_ ? 稳定质量_ : 目标稳定防抖模式::关闭; }
    // Loads the switches, smoothing and fill ratio of a stored configuration
    // (none: the defaults; a stored "off" keeps the default preset for later).
    void 载入稳定预览配置(const std::optional<稳定配置快照>& 配置);

    // --- The stabilized trajectory of a target material ---------------------
    // Everything the trajectory depends on, as one text: material, mode,
    // switches, effective smoothing, anchor, content size and each segment's
    // result (id, frame count, end time).
    std::string 稳定轨迹缓存键(double 内容宽, double 内容高) const;
    // Rebuilds the trajectory when its key changed (call after any change of
    // the material, the settings or the content size): at once without
    // smoothing, else in the background, adopting only the newest result.
    void 同步稳定轨迹缓存(double 内容宽, double 内容高);
    const std::shared_ptr<const 目标稳定轨迹缓存>& 稳定轨迹缓存() const { return 缓存_; }
    // The target transform of the frame at source time t over content m x o,
    // or none while no trajectory for the smoothing in effect is ready (the
    // picture is then shown unstabilized). Times the trajectory does not
    // cover take the live transform of the first tracked result.
    std::optional<目标稳定仿射变换> 目标变换(std::optional<double> t, double 内容宽, double 内容高) const;

    稳定预览渲染质量 渲染质量() const { return 渲染质量_; }
    void 设置渲染质量(稳定预览渲染质量 v);
    bool 正在优化稳定轨迹() const { return 优化中_; }

private:
    void 处理素材切换(const 素材预览显示绑定& 旧, const 素材预览显示绑定& 新);
    void 载入素材信息();
    void 应用显示模式();
    void 采用稳定轨迹缓存(std::shared_ptr<const 目标稳定轨迹缓存> 缓存, const 目标稳定分量开关& 开关,
                          目标稳定防抖模式 模式, double 内容宽, double 内容高);
    void 设置优化中(bool v);

    依赖 依赖_;
    QObject 上下文_;   // queued results die with the state
    Notifier notifier_;
    bool 已出现_ = false;
    std::optional<素材模型> 素材_;
    std::optional<WholeFrameRenderPlan> 计划_;
    uint64_t 读取代_ = 0;
    std::optional<源媒体描述> 描述_;
    源媒体HUD状态 HUD_ = 源媒体HUD状态::未加载();
    bool 显示详情_ = false;
    bool 源文件缺失_ = false;
    bool 参考线_ = true;
    bool 跟踪框_ = true;
    目标稳定分量开关 开关_ = 目标稳定分量开关::默认;
    bool 防抖平滑_ = true;
    目标稳定防抖模式 稳定质量_ = 目标稳定预览默认项::稳定质量;
    稳定预览渲染质量 渲染质量_ = 稳定预览默认项::渲染质量;
    bool 优化中_ = false;
    double 填充倍率_ = 1.0;
    std::shared_ptr<const 目标稳定轨迹缓存> 缓存_;
    std::optional<std::string> 缓存键_;
    uint64_t 缓存代_ = 0;
};

}  // namespace velmora
