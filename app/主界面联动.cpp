/*
 * Keeps the player, framing editor, box editing and preview mode in step with the application
 * state, and runs the actions the views ask for. The constructor subscribes to the material store
 * and the whole-frame session; their notifications are compared with the last seen id, mode and
 * success tokens, and the differences drive the reactions. Actions go the other way, from the
 * views into the application state, with failures ending up in the shared feedback line. Edited
 * framing stays in 构图_ until 提交待提交构图 writes it to the current material, so it has to run before
 * the selection moves or a batch starts.
 */
#include "app/主界面联动.h"

#include <system_error>

#include <QPointer>

#include "app/state/应用状态.h"
#include "export/导出产品设置状态.h"
#include "export/导出状态模型.h"
#include "media/媒体切换诊断日志.h"
#include "pipeline/batch/批量流水线运行快照.h"
#include "pipeline/coordination/全局稳定流水线分析适配器.h"
#include "pipeline/coordination/全局稳定自动导出流水线.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "stabilization/state/导出稳定配置状态.h"
#include "tracking/session/跟踪会话.h"
#include "ui/library/state/素材库规则.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/目标框交互状态.h"
#include "ui/preview/state/素材预览显示绑定.h"
#include "ui/preview/state/预览变换状态.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "wholeframe/session/WholeFrame正式分析状态.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {
// The length is passed explicitly because a string_view need not end in a zero byte.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// This class is not a QObject, so 上下文_ serves as the context of both connections. It is declared
// after the state the lambdas use and is therefore destroyed before it, which disconnects them in
// time.
主界面联动::主界面联动(应用状态& app) : app_(app) {
    auto& store = app_.素材();
    QObject::connect(&store.notifier(), &Notifier::changed, &上下文_, [this](int field) {
        if (field == 素材状态::当前素材ID字段 || field == 素材状态::素材列表字段) 观察素材();
    });
    QObject::connect(&app_.整画面().notifier(), &Notifier::changed, &上下文_, [this](int field) {
        if (field != int(WholeFrame正式分析会话::字段::成功分析令牌)) return;
        const auto now = app_.整画面().成功分析令牌();
        // The new tokens are stored before the reaction runs, so a notification raised from inside
        // the reaction compares against them and does not handle the same success twice.
        const auto before = std::exchange(上次令牌_, now);
        整画面分析已成功(before, now);
    });
    // The last seen values start from the present state; otherwise the first notification would
    // treat an existing material, mode or analysis as a change.
    上次令牌_ = app_.整画面().成功分析令牌();
    上次素材ID_ = store.当前素材ID();
    if (const auto m = store.当前素材()) 上次模式_ = m->稳定模式;
    // What the workspace shows first: the current material in the player and its framing.
    app_.播放器().载入素材(store.当前素材());
    if (const auto m = store.当前素材()) 构图_.载入素材偏移(m->id, m->稳定构图偏移);
}

// Setting the same text again sends no notification, so callers can clear the line freely.
void 主界面联动::设置反馈(std::optional<QString> text) {
    if (反馈_ == text) return;
    反馈_ = std::move(text);
    notifier_.notify(反馈字段);
}

// The id is compared before the mode, so on a switch the new material is loaded before its mode is
// applied. Going from a disabled material to a global one runs both reactions; changing the mode
// of the current material runs just the second. The final notification is sent even if neither
// differs, because another property of the material may have changed.
void 主界面联动::观察素材() {
    const auto& store = app_.素材();
    const auto id = store.当前素材ID();
    if (id != 上次素材ID_) {
        上次素材ID_ = id;
        当前素材已切换();
    }
    const auto m = store.当前素材();
    const std::optional<稳定模式> mode = m ? std::optional(m->稳定模式) : std::nullopt;
    if (mode != 上次模式_) {
        上次模式_ = mode;
        稳定模式已变化();
    }
    notifier_.notify(当前素材字段);
}

// The box selection and the feedback refer to the previous material, so both are dropped. With no
// current material the framing editor gets no id and the default offset.
void 主界面联动::当前素材已切换() {
    const auto m = app_.素材().当前素材();
    if (m) 媒体切换诊断日志::记录选择界面已渲染(m->id);
    app_.播放器().载入素材(m);
    if (m) 构图_.载入素材偏移(m->id, m->稳定构图偏移);
    else 构图_.载入素材偏移(std::nullopt, 目标稳定构图偏移::默认);
    app_.目标框编辑().取消选择();
    设置反馈(std::nullopt);
}

// Sets the mode shown in the preview without touching the stored preference. For example, a target
// material that prefers 稳定后 but is not yet 正式导出可用 shows 原视频 here, and its preference survives for
// later.
void 主界面联动::稳定模式已变化() {
    const auto m = app_.素材().当前素材();
    if (!m) {
        app_.目标框编辑().取消选择();
        return;
    }
    if (m->稳定模式 != 稳定模式::target) app_.目标框编辑().取消选择();
    auto& preview = app_.预览();
    switch (m->稳定模式) {
        case 稳定模式::disabled: preview.设置显示模式(目标稳定预览模式::原视频); break;
        case 稳定模式::target:
            preview.设置显示模式(m->预览显示偏好 == 目标稳定预览模式::稳定后 && m->正式导出可用()
                                     ? 目标稳定预览模式::稳定后
                                     : 目标稳定预览模式::原视频);
            break;
        case 稳定模式::global:
            preview.设置显示模式(整画面预览显示偏好服务::有效显示模式(
                *m, app_.整画面().hasCurrentPlan(m->id, m->文件URL)));
            break;
    }
}

// Finds the materials whose token is new or different: from {A:1} to {A:1, B:2} only B is handled.
// Ids that have disappeared need no reaction, and a material no longer in the store is skipped.
void 主界面联动::整画面分析已成功(const std::map<Uuid, Uuid>& 旧, const std::map<Uuid, Uuid>& 新) {
    auto& store = app_.素材();
    for (const auto& [id, token] : 新) {
        auto old = 旧.find(id);
        if (old != 旧.end() && old->second == token) continue;
        const auto m = store.查找素材(id);
        if (!m) continue;
        const bool plan = app_.整画面().hasCurrentPlan(id, m->文件URL);
        bool switched = false;
        // The callback reports through switched, which is read on the next line, so the update has
        // to run it before returning. The preference is changed for background materials too,
        // while the preview follows only for the current one in global mode.
        store.更新素材(id, [&](素材模型& mm) { switched = 整画面预览显示偏好服务::切换到稳定后(mm, plan); });
        if (switched && store.当前素材ID() == id && m->稳定模式 == 稳定模式::global)
            app_.预览().设置显示模式(目标稳定预览模式::稳定后);
    }
}

// Does nothing without a current material or a pending offset. The offset is marked as committed
// after it has been written to the store.
void 主界面联动::提交待提交构图() {
    const auto m = app_.素材().当前素材();
    if (!m) return;
    const auto pending = 构图_.待提交偏移(m->id);
    if (!pending) return;
    app_.素材().更新素材(m->id, [&](素材模型& mm) { mm.稳定构图偏移 = *pending; });
    构图_.标记已提交(m->id);
}

// The commit comes first because it works on the current material; after the selection it would
// look for a pending offset under the new id.
bool 主界面联动::选择素材(const Uuid& id) {
    提交待提交构图();
    媒体切换诊断日志::记录点击(id);
    return app_.选择素材(id);
}

std::vector<Uuid> 主界面联动::导入文件(const std::vector<fs::path>& files) { return app_.导入素材(files); }

// Refused while an export runs. The framing editor and feedback belong to the current material, so
// resetting another one leaves them alone.
void 主界面联动::重置素材(const Uuid& id) {
    if (app_.导出状态().正在导出()) return;
    if (!app_.重置素材(id)) return;
    if (app_.素材().当前素材ID() == id) {
        构图_.载入素材偏移(id, 目标稳定构图偏移::默认);
        构图_.设置安全区域(std::nullopt);
        设置反馈(std::nullopt);
    }
}

// Entering global mode rechecks the source file, since an earlier analysis is tied to the file as
// it was.
void 主界面联动::变更稳定模式(const Uuid& id, 稳定模式 mode) {
    if (!app_.设置稳定模式(id, mode)) return;
    if (mode != 稳定模式::global) return;
    if (const auto m = app_.素材().查找素材(id)) app_.整画面().revalidateSource(id, m->文件URL);
}

// A preference is stored only when there is a stabilised result to show: 正式导出可用 in target mode, a
// current plan in global mode. In the other cases the preview falls back to 原视频 and the stored
// preference stays as it was.
void 主界面联动::设置预览显示偏好(目标稳定预览模式 mode) {
    const auto m = app_.素材().当前素材();
    auto& preview = app_.预览();
    if (!m || m->稳定模式 == 稳定模式::disabled) {
        preview.设置显示模式(目标稳定预览模式::原视频);
        return;
    }
    if (m->稳定模式 == 稳定模式::target) {
        if (!m->正式导出可用()) {
            preview.设置显示模式(目标稳定预览模式::原视频);
            return;
        }
        app_.素材().更新素材(m->id, [&](素材模型& mm) { mm.预览显示偏好 = mode; });
        preview.设置显示模式(mode);
        return;
    }
    const bool plan = app_.整画面().hasCurrentPlan(m->id, m->文件URL);
    if (!plan) {
        preview.设置显示模式(目标稳定预览模式::原视频);
        return;
    }
    bool applies = false;
    app_.素材().更新素材(m->id, [&](素材模型& mm) { applies = 整画面预览显示偏好服务::设置显示模式(mode, mm, plan); });
    if (applies) preview.设置显示模式(mode);
}

void 主界面联动::保存稳定预览配置(const Uuid& id, const 稳定配置快照& config) {
    app_.素材().更新素材(id, [&](素材模型& mm) { mm.稳定预览配置 = config; });
}

void 主界面联动::目标框操作反馈(const 目标框操作结果& result) {
    if (result.是否成功()) 设置反馈(std::nullopt);
    else 设置反馈(q(显示消息(*result.错误())));
}

// An existing plan is invalidated first, so that asking again means a new analysis. True means the
// analysis was requested, not that it succeeded.
bool 主界面联动::开始整画面分析() {
    const auto m = app_.素材().当前素材();
    if (!m || m->稳定模式 != 稳定模式::global) return false;
    if (app_.整画面().hasCurrentPlan(m->id, m->文件URL))
        app_.整画面().invalidate(m->id, WholeFrameInvalidationReason::reanalysis);
    app_.整画面().startAnalysis(m->id, m->文件URL);
    return true;
}

// Tries the possible owners of the analysis in order: the running automatic export pipeline, the
// batch adapter, and last the session itself.
void 主界面联动::取消整画面分析() {
    const auto m = app_.素材().当前素材();
    if (!m) return;
    auto& pipeline = app_.全局稳定自动导出状态();
    if (pipeline.是否运行中()) pipeline.取消运行();
    // A batch's analysis is cancelled through the pipeline, which then
    // records it as cancelled (cancelling the session under it would make
    // the batch see a stale result).
    else if (!app_.全局稳定分析适配器().取消素材分析(m->id)) app_.整画面().cancel(m->id);
}

// Suggests the folder that contains the project's export folder, so /exports/day1 gives /exports.
// Without a project folder the remembered batch folder is used, which may be none.
std::optional<fs::path> 主界面联动::建议批量目录() const {
    if (app_.当前项目导出目录()) return app_.当前项目导出目录()->parent_path();
    return app_.批量输出目录();
}

// Without automatic export the suggestion is returned unchecked, even if it is none. With it the
// folder must exist; the error_code overload turns a file system error into "not there" instead of
// an exception, and the user is asked. A cancelled dialog returns none and leaves the remembered
// folder unchanged.
std::optional<fs::path> 主界面联动::批量输出目录(bool 自动导出, const QString& message) {
    auto folder = 建议批量目录();
    if (!自动导出) return folder;
    std::error_code ec;
    if (folder && fs::exists(*folder, ec)) return folder;
    if (!选择文件夹) return std::nullopt;
    auto chosen = 选择文件夹(message, std::nullopt);
    if (chosen) app_.设置批量输出目录(*chosen);
    return chosen;
}

// True has two meanings: the batch has started, or materials are waiting for confirmation. In the
// second case their names are filled in and the folder is kept for 确认批量整段, so the caller has to
// look at 待确认批量整段素材名称.
bool 主界面联动::开始批量稳定() {
    if (!app_.素材().当前素材()) return false;
    设置反馈(std::nullopt);
    提交待提交构图();
    const bool autoExport = app_.批量自动导出();
    const auto folder = 批量输出目录(autoExport, QStringLiteral("选择批量稳定视频的输出文件夹"));
    if (autoExport && !folder) return false;
    const auto pending = app_.待确认整段素材();
    if (!pending.empty()) {
        待确认名称_.clear();
        for (const auto& m : pending) 待确认名称_.push_back(q(m.文件名));
        待确认目录_ = folder;
        return true;
    }
    const bool started = app_.开始批量处理(autoExport, folder, app_.导出配置状态().快照(), app_.导出产品设置().当前(),
                                           批量处理策略::高效流水线);
    if (!started) {
        if (const auto& e = app_.双队列流水线().最近目录错误()) 设置反馈(q(*e));
    }
    return started;
}

// The two flags are shared pointers because the callback may run after this function has returned.
// A refusal during the call finds returned false and sets refusedAtOnce, so the result is false. A
// refusal afterwards finds returned true and can only be reported through the feedback.
bool 主界面联动::确认批量整段() {
    设置反馈(std::nullopt);
    // The files are read off the main thread: a refusal at once returns
    // false; a later one leaves its reason in the feedback line.
    auto returned = std::make_shared<bool>(false);
    auto refusedAtOnce = std::make_shared<bool>(false);
    QPointer<QObject> guard(&上下文_);
    app_.确认整段并开始批量处理(app_.批量自动导出(), 待确认目录_, app_.导出配置状态().快照(), app_.导出产品设置().当前(),
                                [this, guard, returned, refusedAtOnce](bool started) {
                                    // Empty once this object has been destroyed; nothing of it may
                                    // be touched then.
                                    if (!guard) return;
                                    if (started) {
                                        // The names and folder are dropped only after a successful
                                        // start, so a refusal leaves them for another attempt.
                                        待确认名称_.clear();
                                        待确认目录_.reset();
                                        return;
                                    }
                                    if (const auto& e = app_.双队列流水线().最近目录错误()) 设置反馈(q(*e));
                                    else if (*returned) 设置反馈(QStringLiteral("无法启动整段处理流水线"));
                                    if (!*returned) *refusedAtOnce = true;
                                });
    *returned = true;
    return !*refusedAtOnce;
}

// False is kept for a refused start. A cancelled folder dialog also returns true, because nothing
// went wrong.
bool 主界面联动::开始OFF批量导出() {
    设置反馈(std::nullopt);
    提交待提交构图();
    if (!选择文件夹) return true;
    std::optional<fs::path> start;
    if (app_.当前项目导出目录()) start = app_.当前项目导出目录()->parent_path();
    const auto folder = 选择文件夹(QStringLiteral("选择批量稳定视频的输出文件夹"), start);
    if (!folder) return true;
    if (!app_.开始批量导出(folder, app_.导出产品设置().当前(), app_.导出配置状态().快照())) {
        if (const auto& e = app_.双队列流水线().最近目录错误()) 设置反馈(q(*e));
        return false;
    }
    return true;
}

// Collects the facts for 计算底部操作区, which decides what the bar shows. The status text is settled by
// precedence: a missing source replaces the analysis text, a failure reason comes next, and an
// unreadable file overrides the computed result at the end.
底部操作区快照 主界面联动::底部快照() {
    const auto m = app_.素材().当前素材();
    底部操作区来源 s;
    // A borrowed pointer, used by the calculation below while m is still alive.
    s.当前素材 = m ? &*m : nullptr;
    s.跟踪状态 = app_.跟踪().状态();
    s.当前素材拥有Target会话 = app_.当前素材为上次跟踪素材();
    s.跟踪用时文本 = app_.跟踪().实际用时文本();
    auto& wf = app_.整画面();
    for (const auto& [id, status] : wf.statuses())
        if (status == WholeFrame正式分析状态::分析中) s.任一素材分析中 = true;
    if (m) {
        const auto status = wf.status(m->id);
        s.当前素材分析中 = status == WholeFrame正式分析状态::分析中;
        const bool formal = m->稳定模式 == 稳定模式::global && app_.当前素材可导出();
        s.整画面状态文本 = std::string(显示文本(有效状态(status, formal, m->整画面预览显示偏好.has_value())));
        const auto line = app_.流水线摘要().查找(m->id);
        // A run that ended because the file is gone: no new analysis helps.
        if (line && 素材库规则::源文件缺失(*line)) {
            s.整画面状态文本 = std::string(源文件缺失文本);
        } else if (status == WholeFrame正式分析状态::失败 ||
                   (line && line->状态 == 流水线业务状态::全局稳定分析失败)) {
            // A failed analysis says why where the user looks, whichever
            // road (the session or a batch run) it failed on.
            if (const auto problem = 素材问题(*m); problem && !app_.媒体读取错误(m->id)) s.整画面状态文本 = *problem;
        }
    }
    s.流水线运行中 = app_.批量流水线运行中();
    s.可执行OFF批量导出 = app_.当前素材可OFF批量导出();
    s.当前素材已稳定 = m && app_.当前素材可导出();
    // Counts both the single export and a job running in the batch queue.
    s.导出中 = app_.导出状态().正在导出() || app_.双队列流水线().导出FIFO().正在运行导出任务().has_value();
    s.自动导出 = app_.批量自动导出();
    s.流水线任务总数 = app_.可批量处理素材数();
    auto out = 计算底部操作区(s);
    // A file that cannot be read: nothing else about it matters yet.
    if (m)
        if (auto unreadable = app_.媒体读取错误(m->id)) out.状态文本 = std::move(*unreadable);
    return out;
}

// The session's state and error matter in global mode only. Despite its name, analysing is also
// true for a completed analysis.
std::optional<std::string> 主界面联动::素材问题(const 素材模型& m) {
    auto& wf = app_.整画面();
    std::optional<std::string> analysis;
    bool analysing = false;
    if (m.稳定模式 == 稳定模式::global) {
        const auto status = wf.status(m.id);
        analysing = status == WholeFrame正式分析状态::分析中 || status == WholeFrame正式分析状态::已完成;
        if (status == WholeFrame正式分析状态::失败)
            if (const auto it = wf.errorMessages().find(m.id); it != wf.errorMessages().end()) analysis = it->second;
    }
    return 素材库规则::问题文本(app_.媒体读取错误(m.id), analysis, analysing, app_.流水线摘要().查找(m.id));
}

std::map<Uuid, std::string> 主界面联动::素材问题() {
    std::map<Uuid, std::string> out;
    for (const auto& m : app_.素材列表())
        if (auto problem = 素材问题(m)) out.emplace(m.id, std::move(*problem));
    return out;
}

// Tracking in progress blocks the export as well, even if the material could otherwise be
// exported.
bool 主界面联动::导出可用() {
    return app_.当前素材可导出() && !是否进行中(app_.跟踪().状态()) && !app_.导出状态().正在导出();
}

QString 主界面联动::导出标题() {
    return app_.导出状态().正在导出() ? QStringLiteral("正在导出") : QStringLiteral("手动导出");
}

QString 主界面联动::导出帮助() { return q(app_.导出按钮标题()); }

}  // namespace velmora
