// The application state: importing materials and reading their media
// descriptions off the main thread, selecting, removing and resetting them,
// and their stabilization mode.

#include "app/state/应用状态.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QPointer>

#include "app/state/稳定底栏主操作.h"
#include "media/媒体切换诊断日志.h"
#include "media/源媒体信息服务.h"
#include "ui/preview/state/播放器状态.h"
#include "platform/async_task.h"
#include "platform/qt_file_url.h"
#include "tracking/session/跟踪会话.h"
#include "ui/preview/state/目标框交互状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Materials

std::vector<Uuid> 应用状态::导入素材(const std::vector<fs::path>& 文件) {
    std::set<Uuid> before;
    for (const auto& m : 素材列表()) before.insert(m.id);
    记录_.素材.添加素材URL(文件);
    std::vector<Uuid> added;
    for (const auto& m : 素材列表()) {
        if (before.count(m.id)) continue;
        added.push_back(m.id);
        读取媒体信息(m);
    }
    return added;
}

void 应用状态::记录读取时文件戳(const Uuid& 素材ID, const fs::path& 文件) {
    // One stat of a local file, as the export's name checks make here too.
    try {
        读取时文件戳_[素材ID] = readFileStamp(文件);
    } catch (const std::exception&) {
        读取时文件戳_.erase(素材ID);
    }
}

void 应用状态::检查当前素材文件() {
    const auto now_ = std::chrono::steady_clock::now();
    if (now_ - 上次文件检查_ < std::chrono::seconds(1)) return;
    上次文件检查_ = now_;
    const auto m = 记录_.素材.当前素材();
    if (!m || 待读取媒体信息数_ > 0) return;
    const auto known = 读取时文件戳_.find(m->id);
    if (known == 读取时文件戳_.end()) return;
    FileStamp now;
    try {
        now = readFileStamp(m->文件URL);
    } catch (const std::exception&) {
        return;   // a file gone or unreadable is the missing source's business
    }
    if (!now.isRegularFile || now == known->second) return;
    // Its work in progress reads the file itself and fails on the change.
    if (素材工作运行中(m->id)) return;
    读取媒体信息(*m);
    播放器_->载入素材(*m);
}

void 应用状态::读取媒体信息(const 素材模型& m) {
    记录读取时文件戳(m.id, m.文件URL);
    ++待读取媒体信息数_;
    std::weak_ptr<应用状态*> weak = 自身_;
    QPointer<QObject> guard(上下文_.get());
    const Uuid id = m.id;
    const fs::path url = m.文件URL;
    // The service reads on its own thread and answers there; nothing waits for it.
    源媒体信息_->读取(id, qurlForPath(url), [guard, weak, id, url](源媒体读取结果 result) {
        deliverOnMainThread(guard, [weak, id, url, result = std::move(result)] {
            const auto self = weak.lock();
            if (!self) return;
            auto& app = **self;
            --app.待读取媒体信息数_;
            const auto m = app.记录_.素材.查找素材(id);
            if (!m || m->文件URL != url) return app.安排主操作通知();
            // Recordings joined end to end have no one time line to show,
            // track or export: the import refuses them, with the reason.
            if (!result.是否成功() && result.错误() == 源媒体信息读取错误::多段录像拼接 && app.拒绝导入(*m, result.错误()))
                return app.安排主操作通知();
            // A file that is no usable movie says so at once, on its card.
            if (!result.是否成功()) {
                app.媒体读取错误_[id] = result.错误();
                app.notifier().notify(媒体读取错误字段);
                return app.安排主操作通知();
            }
            if (app.媒体读取错误_.erase(id)) app.notifier().notify(媒体读取错误字段);
            const auto& d = result.描述();
            app.记录_.素材.更新素材(id, [&](素材模型& mm) {
                if (mm.文件URL != url) return;
                mm.时长 = d.时长;
                mm.起始时间 = d.起始时间;
                if (d.显示分辨率) {
                    mm.宽度 = d.显示分辨率->宽度;
                    mm.高度 = d.显示分辨率->高度;
                }
                mm.帧率 = d.nominalFrameRate;
                mm.编码格式 = d.视频编码;
                if (d.平均码率) mm.平均码率 = static_cast<int64_t>(std::llround(*d.平均码率));
                mm.文件大小 = d.文件大小;
            });
            app.检查整段录像(id, url);
        });
    });
}

bool 应用状态::拒绝导入(const 素材模型& m, 源媒体信息读取错误 原因) {
    if (记录_.素材.移除素材(m.id, true) != 素材移除操作结果::已移除) return false;
    素材已移除(m.id);
    被拒绝导入_.push_back({m.文件名, std::string(提示文本(原因))});
    notifier().notify(导入被拒绝字段);
    return true;
}

void 应用状态::检查整段录像(const Uuid& 素材ID, const fs::path& 文件) {
    // Counted with the reads: the card's facts are not final until it answers.
    ++待读取媒体信息数_;
    std::weak_ptr<应用状态*> weak = 自身_;
    QPointer<QObject> guard(上下文_.get());
    源媒体信息_->检查整段录像(qurlForPath(文件), [guard, weak, id = 素材ID, url = 文件](std::optional<源媒体信息读取错误> found) {
        deliverOnMainThread(guard, [weak, id, url, found] {
            const auto self = weak.lock();
            if (!self) return;
            auto& app = **self;
            --app.待读取媒体信息数_;
            const auto m = app.记录_.素材.查找素材(id);
            if (m && m->文件URL == url && found) app.拒绝导入(*m, *found);
            app.安排主操作通知();
        });
    });
}

std::optional<std::string> 应用状态::媒体读取错误(const Uuid& 素材ID) const {
    const auto it = 媒体读取错误_.find(素材ID);
    if (it == 媒体读取错误_.end()) return std::nullopt;
    return std::string(提示文本(it->second));
}

bool 应用状态::选择素材(const Uuid& 素材ID) {
    记录_.素材.选择素材(素材ID);
    媒体切换诊断日志::记录选中素材ID(素材ID);
    return true;
}

素材移除操作结果 应用状态::移除素材(const Uuid& 素材ID) {
    if (批量流水线运行中()) return 素材移除操作结果::流水线运行中;
    // A material whose tracking or export runs stays until that work has ended.
    if (跟踪或导出运行中(素材ID)) return 素材移除操作结果::流水线运行中;
    const auto r = 记录_.素材.移除素材(素材ID, false);
    if (r != 素材移除操作结果::已移除) return r;
    素材已移除(素材ID);
    return 素材移除操作结果::已移除;
}

素材移除操作结果 应用状态::确认移除素材() {
    if (批量流水线运行中()) return 素材移除操作结果::流水线运行中;
    const auto pending = 记录_.素材.待确认移除素材ID();
    if (!pending) return 素材移除操作结果::素材不存在;
    const Uuid id = *pending;
    if (跟踪或导出运行中(id)) return 素材移除操作结果::流水线运行中;
    const auto r = 记录_.素材.移除素材(id, true);
    if (r == 素材移除操作结果::已移除) 素材已移除(id);
    return r;
}

void 应用状态::素材已移除(const Uuid& 素材ID) {
    整画面_->invalidate(素材ID, WholeFrameInvalidationReason::removed);
    记录_.流水线摘要.移除(素材ID);
    // The batch time goes with the last material its unit touched.
    auto& stopwatch = 记录_.批次计时;
    const auto& unit = stopwatch.批次ID();
    if (stopwatch.状态值() == 当前批次处理计时::状态::running || !unit) return;
    const bool kept = std::any_of(记录_.流水线摘要.摘要().begin(), 记录_.流水线摘要.摘要().end(),
                                  [&](const auto& entry) { return 摘要属于批次(entry.second, *unit); });
    if (!kept || 记录_.素材.素材列表().empty()) stopwatch.复位();
}

bool 应用状态::摘要属于批次(const 每素材流水线摘要& 摘要, const Uuid& 单元) {
    // A run's lines carry its id; a tracking job outside any run is its own unit.
    return 摘要.运行ID ? *摘要.运行ID == 单元 : 摘要.JobID == 单元;
}

void 应用状态::只保留批次摘要(const Uuid& 单元) {
    for (const auto& [id, line] : std::map(记录_.流水线摘要.摘要()))
        if (!摘要属于批次(line, 单元)) 记录_.流水线摘要.移除(id);
}

bool 应用状态::重置素材(const Uuid& 素材ID) {
    if (批量流水线运行中()) return false;
    if (!记录_.素材.查找素材(素材ID)) return false;
    整画面_->invalidate(素材ID, WholeFrameInvalidationReason::reset);
    if (记录_.当前跟踪任务 && 记录_.当前跟踪任务->素材ID == 素材ID) {
        // The running job ends as cancelled before its material is reset: its
        // stopwatch stops, its caller and any close waiter hear of it.
        const auto job = *记录_.当前跟踪任务;
        跟踪_->取消();
        完成跟踪任务(job, 跟踪任务终止状态::已取消, false, std::nullopt);
    }
    跟踪_->重置(素材ID);
    if (!记录_.素材.重置素材(素材ID)) return false;
    auto tasks = 任务_->任务列表();
    const auto before = tasks.size();
    std::erase_if(tasks, [&](const 任务模型& t) { return t.素材ID == 素材ID; });
    if (tasks.size() != before) 任务_->设置任务列表(std::move(tasks));
    记录_.流水线摘要.移除(素材ID);
    if (记录_.最近跟踪任务完成结果 && 记录_.最近跟踪任务完成结果->素材ID == 素材ID) 设置最近跟踪任务完成结果(std::nullopt);
    if (记录_.素材.当前素材ID() == 素材ID) {
        目标框编辑_->取消选择();
        预览_->设置显示模式(目标稳定预览模式::原视频);
        预览_->切换到适合窗口();
    }
    return true;
}

bool 应用状态::设置稳定模式(const Uuid& 素材ID, 稳定模式 模式) {
    if (批量流水线运行中() || 素材工作运行中(素材ID)) return false;
    if (!记录_.素材.查找素材(素材ID)) return false;
    记录_.素材.设置稳定模式(素材ID, 模式);
    return true;
}

}  // namespace velmora
