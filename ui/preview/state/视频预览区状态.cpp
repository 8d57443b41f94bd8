/*
 * Drives the preview area from one entry, the shown material, and turns changes of it into display
 * mode, settings, plan, source description and trajectory. The trajectory is synchronized
 * separately, by a text key: an unchanged key does nothing, a changed one rebuilds the cache and
 * hands it to the adopting step, which updates the safe area, the fill ratio, the export settings
 * and the stored configuration. Two counters, one for source reads and one for trajectories,
 * number the requests so that late answers are dropped. Each change is announced through the
 * notifier by field.
 */
#include "ui/preview/state/视频预览区状态.h"

#include <algorithm>
#include <cmath>

#include <QPointer>

#include "media/源媒体信息服务.h"
#include "platform/async_task.h"
#include "platform/core/json.h"
#include "stabilization/core/目标稳定构图计算器.h"
#include "stabilization/state/导出稳定配置状态.h"
#include "ui/preview/state/目标稳定构图控制状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/preview/state/预览画面规则.h"

namespace velmora {

std::string_view 显示名称(稳定预览渲染质量 q) {
    return q == 稳定预览渲染质量::标准 ? "标准渲染" : "专业GPU亚像素";
}

视频预览区状态::视频预览区状态(依赖 deps) : 依赖_(std::move(deps)) {}

void 视频预览区状态::设置素材(const std::optional<素材模型>& 素材) {
    // The old binding, id and configuration must be taken before the assignment below replaces the
    // material they are read from.
    const 素材预览显示绑定 旧(素材指针());
    const std::optional<Uuid> 旧ID = 素材_ ? std::optional<Uuid>(素材_->id) : std::nullopt;
    const auto 旧配置 = 素材_ ? 素材_->稳定预览配置 : std::nullopt;
    const bool first = !已出现_;
    已出现_ = true;
    素材_ = 素材;
    // The plan has to be current before observers hear of the new material and before the display
    // mode is applied, since that choice asks whether a plan exists.
    刷新整画面计划();
    notifier_.notify(素材字段);

    const 素材预览显示绑定 新(素材指针());
    const auto 新配置 = 素材_ ? 素材_->稳定预览配置 : std::nullopt;
    if (first) {
        应用显示模式();
        载入稳定预览配置(新配置);
    } else {
        // The bindings also differ when only the configuration or display preference of the same
        // material changed; the handler returns at once then, and the next line reloads the
        // settings if needed.
        if (!(旧 == 新)) 处理素材切换(旧, 新);
        if (旧配置 != 新配置) 载入稳定预览配置(新配置);
    }
    const std::optional<Uuid> 新ID = 素材_ ? std::optional<Uuid>(素材_->id) : std::nullopt;
    if (first || 旧ID != 新ID) 载入素材信息();
}

void 视频预览区状态::刷新整画面计划() {
    std::optional<WholeFrameRenderPlan> plan;
    if (素材_ && 素材_->稳定模式 == 稳定模式::global && 依赖_.当前计划) plan = 依赖_.当前计划(素材_->id, 素材_->文件URL);
    // Plans are compared by presence and identity alone, so one with the same identity replaces
    // the stored plan without a notification.
    const bool changed = plan.has_value() != 计划_.has_value() || (plan && plan->identity != 计划_->identity);
    计划_ = std::move(plan);
    if (changed) notifier_.notify(计划字段);
}

void 视频预览区状态::应用显示模式() { 预览画面规则::应用显示模式(依赖_.预览, 素材指针(), 存在当前计划()); }

void 视频预览区状态::处理素材切换(const 素材预览显示绑定& 旧, const 素材预览显示绑定& 新) {
    if (旧.素材ID == 新.素材ID) return;
    依赖_.预览.切换到适合窗口();
    应用显示模式();
    设置显示参考线(true);
    设置显示跟踪框(true);
    载入稳定预览配置(新.稳定预览配置);
    设置渲染质量(稳定预览默认项::渲染质量);
    设置优化中(false);
    // Clearing the key makes the next synchronization rebuild even if the text comes out the same,
    // and raising the counter discards a result still being computed for the previous material.
    缓存_.reset();
    缓存键_.reset();
    ++缓存代_;
    notifier_.notify(轨迹缓存字段);
    依赖_.构图.设置安全区域(std::nullopt);
}

void 视频预览区状态::设置优化中(bool v) {
    if (优化中_ == v) return;
    优化中_ = v;
    notifier_.notify(优化中字段);
}

// The fill ratio is left out because it is a result of the build: storing it and loading it back
// does not cause another rebuild.
std::string 视频预览区状态::稳定轨迹缓存键(double 内容宽, double 内容高) const {
    auto side = [](double v) {
        // Sizes enter as whole numbers of at least 1, so 1919.6 and 1920.2 both give 1920 and do
        // not rebuild. A size that is not finite counts as 1, and the cap at 1e15 keeps the
        // conversion to an integer in range.
        const double r = std::round(std::max(1.0, std::isfinite(v) ? v : 1.0));
        return std::to_string(static_cast<long long>(std::min(r, 1e15)));
    };
    std::string key = 素材_ ? 素材_->id.text() : std::string("无素材");
    key += "-" + (素材_ ? std::string(enumRawValue(素材_->稳定模式)) : std::string("none"));
    key += "-" + 开关_.标识串();
    key += "-" + std::string(原始值(有效防抖模式()));
    key += "-" + 目标稳定锚点::中心.标识串();
    key += "-" + side(内容宽) + "x" + side(内容高);
    key += "-";
    if (!素材_) {
        key += "无轨迹";
        return key;
    }
    bool first = true;
    for (const auto& segment : 素材_->跟踪片段数组) {
        if (!first) key += "|";
        first = false;
        const auto& r = segment.跟踪结果;
        // A segment without a result contributes its id followed by -0--1.0, so the arrival of its
        // result changes the key.
        key += segment.id.text() + "-" + std::to_string(r ? r->帧结果数组().size() : 0) + "-" +
               (r ? shortestDouble(r->结束跟踪时间()) : std::string("-1.0"));
    }
    return key;
}

void 视频预览区状态::同步稳定轨迹缓存(double 内容宽, double 内容高) {
    const std::string key = 稳定轨迹缓存键(内容宽, 内容高);
    if (缓存键_ == key) return;
    缓存键_ = key;
    // Raised before the branches, so that leaving target mode or turning smoothing off also
    // invalidates a build still running on the worker.
    const uint64_t generation = ++缓存代_;
    if (!素材_ || 素材_->稳定模式 != 稳定模式::target) {
        设置优化中(false);
        缓存_.reset();
        notifier_.notify(轨迹缓存字段);
        依赖_.构图.设置安全区域(std::nullopt);
        return;
    }
    const double W = std::max(1.0, 内容宽), H = std::max(1.0, 内容高);
    const auto mode = 有效防抖模式();
    const auto switches = 开关_;
    std::vector<跟踪结果> results;
    for (const auto& segment : 素材_->跟踪片段数组)
        if (segment.跟踪结果) results.push_back(*segment.跟踪结果);
    // With smoothing off the trajectory is built right here on the calling thread, so it is ready
    // when this call returns.
    if (mode == 目标稳定防抖模式::关闭) {
        设置优化中(false);
        采用稳定轨迹缓存(std::make_shared<const 目标稳定轨迹缓存>(results, switches, mode, 目标稳定锚点::中心, W, H),
                         switches, mode, W, H);
        return;
    }
    设置优化中(true);
    // The old trajectory is dropped while the new one is computed, so 目标变换 gives none in the
    // meantime.
    缓存_.reset();
    notifier_.notify(轨迹缓存字段);
    // The smoothing optimization is slow: it runs on a worker from copies,
    // and only the newest request's result is adopted.
    using 缓存指针 = std::shared_ptr<const 目标稳定轨迹缓存>;
    runOnWorker<缓存指针>(
        &上下文_,
        [results = std::move(results), switches, mode, W, H]() -> 缓存指针 {
            return std::make_shared<const 目标稳定轨迹缓存>(results, switches, mode, 目标稳定锚点::中心, W, H);
        },
        [this, generation, switches, mode, W, H](AsyncOutcome<缓存指针> outcome) {
            // A stale result returns without touching the busy flag, which by now belongs to a
            // newer request or was already cleared.
            if (generation != 缓存代_) return;
            采用稳定轨迹缓存(outcome.value(), switches, mode, W, H);
            设置优化中(false);
        });
}

void 视频预览区状态::采用稳定轨迹缓存(std::shared_ptr<const 目标稳定轨迹缓存> 缓存, const 目标稳定分量开关& 开关,
                                      目标稳定防抖模式 模式, double W, double H) {
    缓存_ = std::move(缓存);
    // The framing's limits follow the new trajectory; a framing outside them
    // goes back to the centre (zoom kept) and is committed.
    依赖_.构图.设置安全区域(目标稳定构图计算器::安全区域(*缓存_, W, H));
    const auto offset = 依赖_.构图.偏移();
    if ((offset.水平归一化偏移 != 0 || offset.垂直归一化偏移 != 0) &&
        !依赖_.构图.安全区域()->是否允许(offset.水平归一化偏移, offset.垂直归一化偏移, offset.用户缩放倍率)) {
        依赖_.构图.设置偏移(目标稳定构图偏移(0, 0, offset.用户缩放倍率));
        if (依赖_.提交正式构图) 依赖_.提交正式构图();
    }
    填充倍率_ = 缓存_->固定边缘填充倍率();
    notifier_.notify(轨迹缓存字段);
    notifier_.notify(设置字段);
    // Adoption ends here for a material that cannot be formally exported yet: the preview uses the
    // trajectory, but neither the export settings nor the stored configuration change.
    if (!素材_ || 素材_->稳定模式 != 稳定模式::target || !素材_->正式导出可用()) return;
    if (依赖_.导出配置) 依赖_.导出配置->更新快照(开关, 模式, 填充倍率_);
    if (依赖_.保存稳定预览配置) {
        稳定配置快照 snapshot;
        snapshot.平移稳定 = 开关.平移稳定;
        snapshot.旋转稳定 = 开关.旋转稳定;
        snapshot.缩放稳定 = 开关.缩放稳定;
        snapshot.透视稳定 = 开关.透视稳定;
        snapshot.填充边缘 = 开关.填充边缘;
        snapshot.固定边缘填充倍率 = 填充倍率_;
        // This is the mode in effect, so with smoothing off the stored text is that of 关闭, not of
        // the chosen preset.
        snapshot.稳定质量 = std::string(原始值(模式));
        依赖_.保存稳定预览配置(素材_->id, snapshot);
    }
}

std::optional<目标稳定仿射变换> 视频预览区状态::目标变换(std::optional<double> t, double W, double H) const {
    // The mode check covers the time between a change of the smoothing setting and the next
    // synchronization, when the cache still holds a trajectory of the former mode.
    if (!素材_ || 素材_->稳定模式 != 稳定模式::target || !缓存_ || 缓存_->模式() != 有效防抖模式()) return std::nullopt;
    const 跟踪结果* first = nullptr;
    for (const auto& segment : 素材_->跟踪片段数组)
        if (segment.跟踪结果 && !segment.跟踪结果->帧结果数组().empty()) {
            first = &*segment.跟踪结果;
            break;
        }
    if (!first) return std::nullopt;
    // A missing time gives identity rather than none: the trajectory is ready, only the frame to
    // look up is unknown.
    if (!t || !std::isfinite(*t)) return 目标稳定仿射变换::单位;
    if (auto T = 缓存_->变换(*t, W, H)) return T;
    return 目标稳定变换计算器::实时变换(first, 开关_, 目标稳定锚点::中心, *t, W, H, 0.15, 0.15,
                                       开关_.填充边缘 ? std::optional<double>(填充倍率_) : std::optional<double>(1.0));
}

void 视频预览区状态::载入素材信息() {
    // Raised before the early returns, so clearing the selection also discards an answer on its
    // way for the former material.
    const uint64_t generation = ++读取代_;
    依赖_.构图.载入素材偏移(素材_ ? std::optional<Uuid>(素材_->id) : std::nullopt,
                            素材_ ? 素材_->稳定构图偏移 : 目标稳定构图偏移::默认);
    描述_.reset();
    显示详情_ = false;
    HUD_ = 素材_ ? 源媒体HUD状态::读取中() : 源媒体HUD状态::未加载();
    notifier_.notify(源媒体字段);
    notifier_.notify(显示详情字段);
    if (!素材_) return;
    if (!依赖_.源媒体信息) {
        HUD_ = 源媒体HUD状态::未加载();
        notifier_.notify(源媒体字段);
        return;
    }
    // The answer comes on the service's thread; a newer material makes it
    // stale. The guard is taken here, on the main thread: the view may be
    // gone by the time the service answers.
    QPointer<QObject> guard(&上下文_);
    依赖_.源媒体信息->读取(素材_->id, QUrl::fromLocalFile(QString::fromStdString(素材_->文件URL.string())),
                           [this, guard, generation](源媒体读取结果 r) {
                               deliverOnMainThread(guard, [this, generation, r = std::move(r)] {
                                   if (generation != 读取代_) return;
                                   HUD_ = 源媒体HUD状态::按读取结果(r);
                                   if (r.是否成功()) 描述_ = r.描述();
                                   notifier_.notify(源媒体字段);
                               });
                           });
}

void 视频预览区状态::设置显示源媒体详情(bool v) {
    显示详情_ = v;
    notifier_.notify(显示详情字段);
}

void 视频预览区状态::设置源文件缺失(bool v) {
    if (源文件缺失_ == v) return;
    源文件缺失_ = v;
    notifier_.notify(源媒体字段);
}

void 视频预览区状态::设置显示参考线(bool v) {
    参考线_ = v;
    notifier_.notify(参考线字段);
}

void 视频预览区状态::设置显示跟踪框(bool v) {
    跟踪框_ = v;
    notifier_.notify(跟踪框字段);
}

void 视频预览区状态::设置分量开关(const 目标稳定分量开关& v) {
    开关_ = v;
    notifier_.notify(设置字段);
}

void 视频预览区状态::设置防抖平滑(bool v) {
    防抖平滑_ = v;
    notifier_.notify(设置字段);
}

void 视频预览区状态::设置稳定质量(目标稳定防抖模式 v) {
    稳定质量_ = v;
    notifier_.notify(设置字段);
}

void 视频预览区状态::载入稳定预览配置(const std::optional<稳定配置快照>& 配置) {
    if (配置) {
        开关_ = 配置->分量开关();
        填充倍率_ = 配置->固定边缘填充倍率;
        const auto mode = 配置->防抖模式();
        防抖平滑_ = mode != 目标稳定防抖模式::关闭;
        稳定质量_ = mode == 目标稳定防抖模式::关闭 ? 目标稳定预览默认项::稳定质量 : mode;
    } else {
        开关_ = 目标稳定分量开关::默认;
        填充倍率_ = 1.0;
        防抖平滑_ = true;
        稳定质量_ = 目标稳定预览默认项::稳定质量;
    }
    notifier_.notify(设置字段);
}

void 视频预览区状态::设置渲染质量(稳定预览渲染质量 v) {
    渲染质量_ = v;
    notifier_.notify(渲染质量字段);
}

}  // namespace velmora
