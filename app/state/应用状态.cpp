#include "app/state/应用状态.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QTimer>

#include "export/Stage62正式导出引擎.h"
#include "export/导出配置.h"
#include "export/正式导出任务工厂.h"
#include "media/媒体切换诊断日志.h"
#include "pipeline/batch/导出批次目录.h"
#include "pipeline/batch/流水线导出任务.h"
#include "platform/async_task.h"
#include "platform/core/cancel_token.h"
#include "platform/core/process_memory.h"
#include "platform/qt_file_url.h"
#include "platform/media/media_probe.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "wholeframe/source/WholeFrameFileStamp.h"

namespace velmora {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Calls its function once; later calls do nothing.
struct 一次应答 {
    std::function<void(bool)> fn;
    void operator()(bool v) {
        if (auto f = std::exchange(fn, nullptr)) f(v);
    }
    bool 已应答() const { return !fn; }
};

std::string 错误文本(const 跟踪引擎错误& e) {
    switch (e.种类()) {
        case 跟踪引擎错误::情形::Vision处理失败: return "Vision处理失败(" + e.文本() + ")";
        case 跟踪引擎错误::情形::管线失败:
            return "管线失败(" + std::string(显示文本(e.失败阶段())) + ": " + e.文本() + ")";
        case 跟踪引擎错误::情形::未知: return "未知(" + e.文本() + ")";
        default: return e.显示消息();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

应用状态::应用状态() : 应用状态(依赖{}) {}

应用状态::应用状态(依赖 deps) : 自身_(std::make_shared<应用状态*>(this)) {
    整画面_ = deps.整画面读取器 ? std::make_unique<WholeFrame正式分析会话>(*deps.整画面读取器)
                                : std::make_unique<WholeFrame正式分析会话>();
    播放器_ = deps.播放器 ? std::make_unique<播放器状态>(*deps.播放器) : std::make_unique<播放器状态>();
    导出产品设置_ = std::make_unique<velmora::导出产品设置状态>(deps.设置存储);
    快捷键_ = std::make_unique<快捷键管理器>(deps.设置存储);
    std::shared_ptr<跟踪引擎> engine =
        deps.创建跟踪引擎 ? deps.创建跟踪引擎() : std::make_shared<PellmarkParity正式跟踪器>();
    跟踪_ = std::make_unique<跟踪会话>(std::move(engine));
    源媒体信息_ = std::make_unique<源媒体信息服务>();
    缩略图服务_ = std::make_unique<视频缩略图缓存服务>();
    缓存管理_ = std::make_unique<缓存管理服务>();
    更新服务_ = std::make_unique<官网更新服务>(std::move(deps.更新客户端));

    观察(记录_.素材.notifier());
    // A bench run belongs to the material it started on.
    QObject::connect(&记录_.素材.notifier(), &Notifier::changed, 上下文_.get(), [this](int) {
        if (记录_.素材.当前素材ID() == 平面实验素材ID_) return;
        平面实验素材ID_ = 记录_.素材.当前素材ID();
        平面实验_->停止();
        R3平面实验_->停止();
        R31小目标平面实验_->停止();
        PellmarkParity实验_->停止();
    });
    观察(跟踪_->通知器());
    观察(整画面_->notifier());
    观察(导出状态_.notifier());
    观察(记录_.流水线摘要.notifier());
    观察(记录_.批次计时.notifier());
    // A new unit of batch work (a run, a tracking job of its own, a
    // one-material export) takes the cards: the lines of earlier ones go.
    QObject::connect(&记录_.批次计时.notifier(), &Notifier::changed, 上下文_.get(), [this](int field) {
        const auto& unit = 记录_.批次计时.批次ID();
        if (field == 当前批次处理计时::状态字段 && unit && 记录_.批次计时.状态值() == 当前批次处理计时::状态::running)
            只保留批次摘要(*unit);
    });
    // A session that leaves its running state without ending the registered
    // job (reset, engine gone) must not leave the job and its waiters hanging.
    QObject::connect(&跟踪_->通知器(), &Notifier::changed, 上下文_.get(), [this](int field) {
        if (field != static_cast<int>(跟踪会话::字段::状态) || 是否进行中(跟踪_->状态())) return;
        std::weak_ptr<应用状态*> weak = 自身_;
        QTimer::singleShot(0, 上下文_.get(), [weak] {
            if (auto self = weak.lock()) (*self)->检查跟踪会话空闲();
        });
    });
}

应用状态::~应用状态() {
    上下文_.reset();
    自身_.reset();
    自动导出_.reset();
    协调器_.reset();
    分析适配器_.reset();
    // Whoever still waits for a close is answered, not left suspended.
    for (auto& w : std::exchange(记录_.工作会话关闭等待者, {})) w();
}

void 应用状态::观察(Notifier& n) {
    QObject::connect(&n, &Notifier::changed, 上下文_.get(), [this](int) { 安排主操作通知(); });
}

void 应用状态::安排主操作通知() {
    if (主操作通知已安排_) return;
    主操作通知已安排_ = true;
    std::weak_ptr<应用状态*> weak = 自身_;
    QTimer::singleShot(0, 上下文_.get(), [weak] {
        if (auto self = weak.lock()) {
            (*self)->主操作通知已安排_ = false;
            (*self)->工作结束后释放内存();
            (*self)->notifier().notify(主操作字段);
        }
    });
}

void 应用状态::工作结束后释放内存() {
    const bool tracking = 是否进行中(跟踪_->状态());
    int analyses = 0;
    for (const auto& [id, status] : 整画面_->statuses())
        if (status == WholeFrame正式分析状态::分析中) ++analyses;
    // The batch queue is asked only once it exists: asking must not make it.
    const bool exporting = 导出状态_.正在导出() || (协调器_ && 协调器_->导出FIFO().正在运行导出任务());
    const bool ended = (跟踪运行中_ && !tracking) || analyses < 分析运行数_ || (导出运行中_ && !exporting);
    跟踪运行中_ = tracking;
    分析运行数_ = analyses;
    导出运行中_ = exporting;
    // What the work freed stays with the C library otherwise (1080p exports
    // left the process about 1 GB larger with nothing loaded, growing with
    // each); the trim walks every arena, so it runs on a worker.
    if (ended) runOnWorker<bool>(上下文_.get(), [] { releaseFreedMemory(); return true; }, [](AsyncOutcome<bool>) {});
}

void 应用状态::设置当前跟踪任务(std::optional<跟踪任务快照> v) {
    记录_.当前跟踪任务 = std::move(v);
    notifier().notify(当前跟踪任务字段);
    安排主操作通知();
}

void 应用状态::设置最近跟踪任务完成结果(std::optional<跟踪任务完成结果> v) {
    记录_.最近跟踪任务完成结果 = std::move(v);
    notifier().notify(最近跟踪任务完成结果字段);
}

void 应用状态::设置批量自动导出(bool v) {
    记录_.批量自动导出 = v;
    notifier().notify(批量自动导出字段);
    安排主操作通知();
}

void 应用状态::设置批量输出目录(std::optional<fs::path> 目录) {
    记录_.批量输出目录 = std::move(目录);
    notifier().notify(批量输出目录字段);
}

void 应用状态::设置正在停止(bool v) {
    if (正在停止_ == v) return;
    正在停止_ = v;
    notifier().notify(正在停止字段);
    安排主操作通知();
}

// ---------------------------------------------------------------------------
// Pipeline objects

全局稳定流水线分析适配器& 应用状态::全局稳定分析适配器() {
    if (!分析适配器_) {
        std::weak_ptr<应用状态*> weak = 自身_;
        分析适配器_ = std::make_unique<全局稳定流水线分析适配器>(
            *整画面_, [weak](const Uuid& id) -> std::optional<全局稳定流水线素材身份> {
                const auto self = weak.lock();
                if (!self) return std::nullopt;
                const auto m = (*self)->查找素材(id);
                if (!m) return std::nullopt;
                return 全局稳定流水线素材身份{m->id, m->文件URL, m->稳定模式};
            });
    }
    return *分析适配器_;
}

双队列流水线协调器& 应用状态::双队列流水线() {
    if (!协调器_) {
        协调器_ = std::make_unique<双队列流水线协调器>(*this);
        观察(协调器_->notifier());
        观察(协调器_->导出FIFO().notifier());
        观察(协调器_->跟踪FIFO().notifier());
    }
    return *协调器_;
}

全局稳定自动导出流水线& 应用状态::全局稳定自动导出状态() {
    if (!自动导出_) {
        auto& adapter = 全局稳定分析适配器();
        auto& coordinator = 双队列流水线();
        auto& queue = coordinator.导出FIFO();
        自动导出_ = std::make_unique<全局稳定自动导出流水线>(*this, adapter, queue);
        观察(自动导出_->notifier());
    }
    return *自动导出_;
}

// ---------------------------------------------------------------------------
// Busy checks

bool 应用状态::批量流水线运行中() {
    auto& c = 双队列流水线();
    if (c.当前运行() && !c.是否整体完成()) {
        // A stopped run never completes (it stays for the reset); once its
        // tracking and whole-frame work have come to rest it no longer counts
        // as running, or a stop and clean could never clear it.
        auto& tracking = c.跟踪FIFO();
        const bool rested = c.正在停止工作会话() && !tracking.正在运行跟踪任务() &&
                            tracking.待处理跟踪任务().empty() && !c.有全局工作();
        if (!rested) return true;
    }
    if (全局稳定自动导出状态().是否运行中()) return true;
    auto& queue = c.导出FIFO();
    if (queue.正在运行导出任务()) return true;
    return !queue.待处理导出任务().empty();
}

bool 应用状态::当前工作会话运行中() {
    if (整画面外工作运行中()) return true;
    for (const auto& [id, status] : 整画面_->statuses())
        if (status == WholeFrame正式分析状态::分析中) return true;
    return false;
}

bool 应用状态::整画面外工作运行中() {
    return 是否进行中(跟踪_->状态()) || 批量流水线运行中() || 导出状态_.正在导出() ||
           全局稳定自动导出状态().是否运行中();
}

namespace {
bool 跟踪或导出运行中(应用状态& app, const Uuid& id) {
    if (app.当前跟踪任务() && app.当前跟踪任务()->素材ID == id) return true;
    if (是否进行中(app.跟踪().状态()) && app.上一次跟踪素材ID() == id) return true;
    if (app.导出状态().正在导出() && app.导出状态().素材ID() == id) return true;
    const auto& run = app.全局稳定自动导出状态().当前运行();
    return run && run->素材ID == id;
}
}  // namespace

bool 应用状态::素材工作运行中(const Uuid& 素材ID) {
    return 跟踪或导出运行中(*this, 素材ID) || 整画面_->status(素材ID) == WholeFrame正式分析状态::分析中;
}

// ---------------------------------------------------------------------------
// Stop and clean

void 应用状态::停止并清理当前工作会话(std::function<void(bool)> 完成, std::chrono::milliseconds 上限) {
    const auto deadline = std::chrono::steady_clock::now() + 上限;
    const auto remaining = [deadline] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                        1ms);
    };
    std::weak_ptr<应用状态*> weak = 自身_;
    auto answer = std::make_shared<一次应答>(一次应答{[weak, 完成 = std::move(完成)](bool ok) {
        if (auto self = weak.lock()) (*self)->设置正在停止(false);
        if (完成) 完成(ok);
    }});
    设置正在停止(true);
    // The bound: whatever still runs then, the caller hears false and nothing is cleared.
    QTimer::singleShot(上限, 上下文_.get(), [answer] { (*answer)(false); });

    // Each step runs only while the stop is still unanswered and the state exists.
    const auto step = [weak, answer](std::function<void(应用状态&)> fn) {
        return [weak, answer, fn = std::move(fn)]() {
            if (answer->已应答()) return;
            if (auto self = weak.lock()) fn(**self);
        };
    };

    // The one step that clears anything, and only once everything has come
    // to rest: a stop that answers false leaves every material, analysis
    // and range selection as it was.
    auto clear = step([answer](应用状态& app) {
        // The analyses have all ended (their status says so once reset).
        if (app.整画面外工作运行中()) return (*answer)(false);
        for (const auto& m : app.素材列表()) app.整画面().invalidate(m.id, WholeFrameInvalidationReason::reset);
        app.清空当前工作会话([answer](bool ok) { (*answer)(ok); });
    });

    // Every material's whole-frame work is cancelled and awaited, one after another.
    auto analyses = step([step, clear](应用状态& app) {
        auto ids = std::make_shared<std::vector<Uuid>>();
        for (const auto& m : app.素材列表()) ids->push_back(m.id);
        auto next = std::make_shared<std::function<void(size_t)>>();
        std::weak_ptr<std::function<void(size_t)>> weakNext = next;
        *next = [step, clear, ids, weakNext](size_t i) {
            if (i >= ids->size()) return clear();
            const auto self = weakNext.lock();
            if (!self) return;
            step([ids, i, self](应用状态& a) {
                const Uuid id = (*ids)[i];
                a.整画面().cancelAndWait(id, [self, i] { (*self)(i + 1); });
            })();
        };
        (*next)(0);
        // `next` stays alive through the captures of the pending completion.
        std::exchange(next, nullptr);
    });

    // Tracking: cancel and wait for the job's end (or the session's rest),
    // then for the engine's run threads to return; both within the bound.
    auto tracking = step([analyses, remaining, answer](应用状态& app) {
        auto afterThreads = [analyses, answer, weak = std::weak_ptr<应用状态*>(app.自身_)] {
            const auto self = weak.lock();
            if (!self) return;
            // A cancelled run reports at once; its thread returns at its next
            // check. The engine tells no event for that, so a timer looks
            // (the main thread goes on meanwhile).
            auto* engine = dynamic_cast<PellmarkParity正式跟踪器*>(&(*self)->跟踪().引擎());
            if (!engine || engine->运行中线程数() == 0) return analyses();
            auto* poll = new QTimer((*self)->上下文_.get());
            poll->setInterval(10);
            QObject::connect(poll, &QTimer::timeout, poll, [poll, engine, analyses, answer] {
                if (!answer->已应答() && engine->运行中线程数() > 0) return;
                poll->stop();
                poll->deleteLater();
                analyses();
            });
            poll->start();
        };
        if (!是否进行中(app.跟踪().状态())) return afterThreads();
        auto resumed = std::make_shared<bool>(false);
        auto resume = [resumed, afterThreads] {
            if (std::exchange(*resumed, true)) return;
            afterThreads();
        };
        app.记录_.工作会话关闭等待者.push_back(resume);
        const bool hasJob = app.当前跟踪任务().has_value();
        app.取消跟踪();
        if (!hasJob) {
            // Without a registered job the session alone is waited for, at
            // most 5 s; one still running then makes the clear refuse.
            QTimer::singleShot(std::min(remaining(), 无任务跟踪停止上限), app.上下文_.get(), resume);
        }
    });

    auto autoExport = step([tracking](应用状态& app) { app.全局稳定自动导出状态().取消并等待(tracking); });
    auto coordinator = step([autoExport, answer, remaining](应用状态& app) {
        app.双队列流水线().停止并等待(
            [autoExport, answer](bool stopped) {
                if (!stopped) return (*answer)(false);
                autoExport();
            },
            remaining());
    });
    step([coordinator](应用状态& app) { app.导出状态().取消并等待(coordinator); })();
}

void 应用状态::检查跟踪会话空闲() {
    if (是否进行中(跟踪_->状态())) return;
    if (记录_.当前跟踪任务) {
        // The session came to rest without ending the job (a reset, or an
        // engine that stopped reporting): end it as cancelled.
        const auto job = *记录_.当前跟踪任务;
        if (记录_.素材.查找素材(job.素材ID)) 记录_.素材.设置当前任务状态(job.素材ID, 任务状态::pending);
        完成跟踪任务(job, 跟踪任务终止状态::已取消, false, std::nullopt);
        return;
    }
    恢复关闭等待者();
}

void 应用状态::恢复关闭等待者() {
    for (auto& w : std::exchange(记录_.工作会话关闭等待者, {})) w();
}

void 应用状态::清空当前工作会话(std::function<void(bool)> 完成) {
    if (当前工作会话运行中()) {
        if (完成) 完成(false);
        return;
    }
    清空工作会话内容();
    if (完成) 完成(true);
}

void 应用状态::清空工作会话内容() {
    std::set<fs::path> files;
    for (const auto& m : 素材列表()) files.insert(m.文件URL);
    for (const auto& m : 素材列表()) 跟踪_->重置(m.id);
    播放器_->载入素材(std::nullopt);
    std::vector<Uuid> ids;
    for (const auto& m : 素材列表()) ids.push_back(m.id);
    记录_.素材.清空();
    任务_.设置任务列表({});
    for (const auto& [id, line] : std::map(记录_.流水线摘要.摘要())) 记录_.流水线摘要.移除(id);
    设置当前跟踪任务(std::nullopt);
    设置最近跟踪任务完成结果(std::nullopt);
    记录_.当前跟踪任务完成回调 = nullptr;
    记录_.当前队列索引 = 0;
    记录_.上一次跟踪素材ID.reset();
    目标框编辑_.取消选择();
    预览_.重置();
    双队列流水线().空闲后复位();
    记录_.批次计时.复位();
    // A batch folder the stopped work left empty goes with the session.
    记录_.放下项目导出目录();
    // Asked, not awaited: the cache drops the pictures on its own thread.
    (void)缩略图服务_->移除文件缓存(files);
}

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

void 应用状态::读取媒体信息(const 素材模型& m) {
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
                if (d.显示分辨率) {
                    mm.宽度 = d.显示分辨率->宽度;
                    mm.高度 = d.显示分辨率->高度;
                }
                mm.帧率 = d.nominalFrameRate;
                mm.编码格式 = d.视频编码;
                if (d.平均码率) mm.平均码率 = static_cast<int64_t>(std::llround(*d.平均码率));
                mm.文件大小 = d.文件大小;
            });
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
    if (跟踪或导出运行中(*this, 素材ID)) return 素材移除操作结果::流水线运行中;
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
    if (跟踪或导出运行中(*this, id)) return 素材移除操作结果::流水线运行中;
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
    auto tasks = 任务_.任务列表();
    const auto before = tasks.size();
    std::erase_if(tasks, [&](const 任务模型& t) { return t.素材ID == 素材ID; });
    if (tasks.size() != before) 任务_.设置任务列表(std::move(tasks));
    记录_.流水线摘要.移除(素材ID);
    if (记录_.最近跟踪任务完成结果 && 记录_.最近跟踪任务完成结果->素材ID == 素材ID) 设置最近跟踪任务完成结果(std::nullopt);
    if (记录_.素材.当前素材ID() == 素材ID) {
        目标框编辑_.取消选择();
        预览_.设置显示模式(目标稳定预览模式::原视频);
        预览_.切换到适合窗口();
    }
    return true;
}

bool 应用状态::设置稳定模式(const Uuid& 素材ID, 稳定模式 模式) {
    if (批量流水线运行中() || 素材工作运行中(素材ID)) return false;
    if (!记录_.素材.查找素材(素材ID)) return false;
    记录_.素材.设置稳定模式(素材ID, 模式);
    return true;
}

// ---------------------------------------------------------------------------
// Export questions

稳定配置快照 应用状态::默认稳定配置快照() { return 稳定配置快照{}; }

bool 应用状态::素材已完成(const 素材模型& m) {
    switch (m.稳定模式) {
        case 稳定模式::disabled: return false;
        case 稳定模式::target: return 目标跟踪已完成(m);
        case 稳定模式::global: return 整画面_->formalResult(m.id, m.文件URL).has_value();
    }
    return false;
}

bool 应用状态::素材可导出(const 素材模型& m) {
    switch (m.稳定模式) {
        case 稳定模式::disabled: return false;
        case 稳定模式::target: return m.正式导出可用();
        case 稳定模式::global: return 整画面_->formalResult(m.id, m.文件URL).has_value();
    }
    return false;
}

bool 应用状态::当前素材可导出() {
    const auto m = 记录_.素材.当前素材();
    return m && 素材可导出(*m);
}

bool 应用状态::当前素材可OFF批量导出() {
    const auto id = 记录_.素材.当前素材ID();
    return id && 双队列流水线().素材可OFF批量导出(*id);
}

bool 应用状态::当前素材为上次跟踪素材() const {
    const auto m = 记录_.素材.当前素材();
    if (!m || m->稳定模式 != 稳定模式::target) return false;
    return 记录_.上一次跟踪素材ID == m->id;
}

bool 应用状态::可执行OFF批量导出() { return 双队列流水线().可执行OFF批量导出(); }

bool 应用状态::开始OFF批量导出(const fs::path& 位置, const velmora::导出产品设置& 设置) {
    return 双队列流水线().开始OFF批量导出(位置, 设置);
}

std::string 应用状态::导出按钮标题() {
    const auto m = 记录_.素材.当前素材();
    if (!m) return "请先选择素材";
    switch (m->稳定模式) {
        case 稳定模式::disabled: return "请先选择稳定模式";
        case 稳定模式::target: return "导出当前目标稳定结果";
        case 稳定模式::global: return 素材可导出(*m) ? "导出当前全局稳定结果" : "需要重新分析全局稳定";
    }
    return "请先选择素材";
}

// ---------------------------------------------------------------------------
// Single export

单素材导出检查 应用状态::检查单素材导出(const Uuid& 素材ID, std::optional<WholeFrameRenderPlan>* 计划) {
    if (计划) 计划->reset();
    if (导出状态_.正在导出()) return 单素材导出检查::不可导出;
    if (记录_.素材.当前素材ID() != 素材ID) return 单素材导出检查::不可导出;
    const auto m = 记录_.素材.查找素材(素材ID);
    if (!m) return 单素材导出检查::不可导出;
    switch (m->稳定模式) {
        case 稳定模式::target:
            if (m->目标稳定子模式 == 目标稳定子模式::multipleSegments) {
                if (!m->解析多段正式导出目标()) {
                    导出状态_.提示多段结果失效();
                    return 单素材导出检查::多段结果失效;
                }
            } else if (!m->解析单段正式导出目标()) {
                导出状态_.提示无有效稳定结果();
                return 单素材导出检查::无有效稳定结果;
            }
            return 单素材导出检查::可导出;
        case 稳定模式::global: {
            auto plan = 整画面_->exportablePlan(m->id, m->文件URL);
            if (!plan) return 单素材导出检查::需要重新分析全局稳定;
            if (计划) *计划 = std::move(plan);
            return 单素材导出检查::可导出;
        }
        case 稳定模式::disabled: return 单素材导出检查::不可导出;
    }
    return 单素材导出检查::不可导出;
}

std::string 应用状态::单素材导出建议文件名(const 素材模型& m) {
    return m.文件URL.stem().string() + "_稳定." + std::string(文件扩展名(导出产品设置_->当前().容器));
}

fs::path 单素材导出目标路径(const fs::path& 选择的文件, bool 已同意替换,
                            const std::function<bool(const fs::path&)>& 已存在, const std::set<fs::path>& 批量待写) {
    const auto taken = [&](const fs::path& p) { return 批量待写.contains(p) || 已存在(p); };
    if (!批量待写.contains(选择的文件) && (已同意替换 || !已存在(选择的文件))) return 选择的文件;
    const fs::path folder = 选择的文件.parent_path();
    const std::string stem = 选择的文件.stem().string();
    const std::string ext = 选择的文件.extension().string();
    for (int n = 2;; ++n) {
        fs::path candidate = folder / (stem + "_" + std::to_string(n) + ext);
        if (!taken(candidate)) return candidate;
    }
}

std::optional<fs::path> 应用状态::单素材导出起始目录() const {
    if (单素材导出目录_) return 单素材导出目录_;
    if (记录_.当前项目导出目录) return 记录_.当前项目导出目录->parent_path();
    return std::nullopt;
}

单素材导出结果 应用状态::开始单素材导出(const Uuid& 素材ID, const fs::path& 选择的文件,
                                        const std::optional<WholeFrameRenderPlan>& 面板前计划, bool 已同意替换) {
    if (导出状态_.正在导出()) return 单素材导出结果::未开始;
    if (记录_.素材.当前素材ID() != 素材ID) return 单素材导出结果::未开始;
    const auto m = 记录_.素材.查找素材(素材ID);
    if (!m) return 单素材导出结果::未开始;
    // The file goes where the user chose it. A file there is replaced only
    // when the save dialog asked and the user agreed; one that appeared
    // after the dialog closed keeps its place and the export takes the next
    // free name. A name a queued batch job will write counts as taken too.
    std::error_code folderError;
    if (!fs::is_directory(选择的文件.parent_path(), folderError)) return 单素材导出结果::无法创建导出文件夹;
    输出URL集合 batch = 双队列流水线().导出FIFO().占用中的输出URL();
    batch.merge(输出URL集合(双队列流水线().已保留输出URL()));
    const fs::path output = 单素材导出目标路径(
        选择的文件, 已同意替换,
        [](const fs::path& p) {
            std::error_code ec;
            return fs::exists(fs::symlink_status(p, ec));
        },
        batch);
    单素材导出目录_ = 选择的文件.parent_path();
    const auto settings = 导出产品设置_->当前();
    const auto snapshot = 导出配置状态_.快照();
    std::optional<导出任务> task;
    if (!面板前计划) {
        if (m->稳定模式 != 稳定模式::target) return 单素材导出结果::未开始;
        task = 素材正式导出任务::创建目标(*m, output, snapshot, settings);
    } else {
        if (m->稳定模式 != 稳定模式::global) return 单素材导出结果::需要重新分析全局稳定;
        const auto plan = 整画面_->exportablePlan(m->id, m->文件URL);
        if (!plan || !(plan->identity == 面板前计划->identity)) return 单素材导出结果::需要重新分析全局稳定;
        task = 素材正式导出任务::创建全局(*m, output, *plan, snapshot, settings);
    }
    if (!task) return 单素材导出结果::未开始;
    if (已同意替换 && output == 选择的文件) task = task->可替换已有目标的副本();

    QPointer<QObject> guard(上下文_.get());
    std::weak_ptr<应用状态*> weak = 自身_;
    auto engine = std::make_shared<Stage62正式导出引擎>([guard, weak](const 导出进度& p) {
        deliverOnMainThread(guard, [weak, p] {
            if (auto self = weak.lock()) (*self)->导出状态_.更新进度(p);
        });
    });
    导出状态_.开始导出(task->素材ID(), [engine] { engine->取消(); });
    runOnWorker<std::string>(
        上下文_.get(),
        [engine, task = *task] {
            engine->导出(task);
            return engine->最后音频提示();
        },
        [weak](AsyncOutcome<std::string> outcome) {
            const auto self = weak.lock();
            if (!self) return;
            auto& state = (*self)->导出状态_;
            if (outcome.ok())
                state.完成导出(QString::fromStdString(outcome.value()));
            else
                state.导出失败(outcome.error());
        });
    return 单素材导出结果::已开始;
}

// ---------------------------------------------------------------------------
// Tracking

跟踪启动结果 应用状态::开始当前素材跟踪() {
    if (是否进行中(跟踪_->状态())) return 跟踪启动结果::已在跟踪();
    记录_.素材.绑定待绑定目标框();
    const auto m = 记录_.素材.当前素材();
    if (!m || m->稳定模式 != 稳定模式::target || !m->时长 || !std::isfinite(*m->时长) || *m->时长 <= 0)
        return 跟踪启动结果::失败(跟踪引擎错误::目标框无效());
    auto segments = m->跟踪片段数组;
    跟踪片段模型::按开始时间排序(segments);
    const bool anyConfigured = std::any_of(segments.begin(), segments.end(), [](const 跟踪片段模型& s) {
        return s.跟踪框.has_value() && s.初始化时间.has_value();
    });
    if (!anyConfigured) {
        if (!m->待绑定目标初始化) return 跟踪启动结果::失败(跟踪引擎错误::没有目标初始化());
        if (segments.empty()) return 跟踪启动结果::需要确认整段();
    }
    if (m->待绑定目标初始化) {
        const double t = m->待绑定目标初始化->初始化时间;
        const bool inside =
            std::any_of(segments.begin(), segments.end(), [t](const 跟踪片段模型& s) { return s.包含时间(t); });
        if (!inside) return 跟踪启动结果::失败(跟踪引擎错误::初始化位置不在跟踪范围());
    }
    std::vector<跟踪片段模型> qualifying;
    for (const auto& s : segments)
        if (m->目标稳定子模式 == 目标稳定子模式::multipleSegments || s.是否当前激活) qualifying.push_back(s);
    if (qualifying.empty()) return 跟踪启动结果::失败(跟踪引擎错误::目标框无效());
    for (const auto& s : qualifying) {
        if (!s.初始化时间 || !s.跟踪框 || s.开始时间 > *s.初始化时间 || *s.初始化时间 > s.结束时间)
            return 跟踪启动结果::失败(跟踪引擎错误::目标框无效());
    }
    const auto job = 跟踪任务快照::从素材创建(*m, qualifying, std::nullopt, Uuid::generate());
    if (!job) return 跟踪启动结果::失败(跟踪引擎错误::目标框无效());
    return 启动跟踪任务(*job, nullptr);
}

跟踪启动结果 应用状态::确认跟踪整段() {
    const auto m = 记录_.素材.当前素材();
    if (!m || m->稳定模式 != 稳定模式::target || !m->时长 || !std::isfinite(*m->时长) || *m->时长 <= 0 ||
        !m->跟踪片段数组.empty() || !m->待绑定目标初始化)
        return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    if (!记录_.素材.创建跟踪范围(0, *m->时长).是否成功()) return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    return 开始当前素材跟踪();
}

跟踪启动结果 应用状态::启动跟踪任务(const 跟踪任务快照& 任务, 跟踪任务完成回调 完成) {
    if (是否进行中(跟踪_->状态())) return 跟踪启动结果::已在跟踪();
    const auto m = 记录_.素材.查找素材(任务.素材ID);
    if (!m || m->文件URL != 任务.源URL) return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    记录_.当前跟踪任务完成回调 = std::move(完成);
    记录_.当前队列索引 = 0;
    设置当前跟踪任务(任务);
    写入跟踪任务摘要(任务, 流水线业务状态::等待稳定, std::nullopt);
    const auto started = 启动跟踪片段();
    if (!started.是否成功()) {
        // A job whose first segment did not start is not kept: its caller
        // hears the refusal, and nothing else would ever end it.
        if (记录_.当前跟踪任务 && 记录_.当前跟踪任务->JobID == 任务.JobID) {
            记录_.当前跟踪任务完成回调 = nullptr;
            记录_.当前队列索引 = 0;
            设置当前跟踪任务(std::nullopt);
        }
        return started;
    }
    if (!任务.运行ID && 记录_.当前跟踪任务 && 记录_.当前跟踪任务->JobID == 任务.JobID)
        记录_.批次计时.开始(任务.JobID);
    return started;
}

跟踪启动结果 应用状态::启动跟踪片段() {
    if (!记录_.当前跟踪任务) return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    const 跟踪任务快照 job = *记录_.当前跟踪任务;
    const int64_t index = 记录_.当前队列索引;
    if (index < 0 || index >= static_cast<int64_t>(job.片段数组.size()))
        return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    const auto m = 记录_.素材.查找素材(job.素材ID);
    if (!m || m->文件URL != job.源URL) return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    const 跟踪片段任务快照 segment = job.片段数组[static_cast<size_t>(index)];
    std::optional<视频时间范围> range;
    try {
        range.emplace(segment.开始时间, segment.结束时间);
    } catch (const std::exception&) {
        return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    }
    记录_.素材.更新素材(job.素材ID, [&](素材模型& mm) {
        if (job.目标稳定子模式 == 目标稳定子模式::singleSegment)
            mm.正式单段导出目标.reset();
        else
            mm.正式多段导出目标.reset();
        mm.更新时间 = 当前日期();
    });
    if (记录_.上一次跟踪素材ID != job.素材ID) {
        ++记录_.跟踪媒体代;
        记录_.上一次跟踪素材ID = job.素材ID;
    }
    跟踪请求 request{segment.片段ID,
                     *记录_.素材.查找素材(job.素材ID),
                     *range,
                     segment.初始化时间,
                     segment.目标框,
                     Uuid::generate(),
                     记录_.跟踪媒体代,
                     跟踪_->重置预览链路诊断()};
    播放器_->暂停();
    记录_.素材.设置片段跟踪状态(跟踪片段状态::tracking, job.素材ID, segment.片段ID);
    记录_.素材.设置当前任务状态(job.素材ID, 任务状态::tracking);
    写入跟踪任务摘要(job, 流水线业务状态::正在跟踪, std::nullopt);
    更新跟踪任务进度(job.素材ID, 任务状态::tracking, 跟踪_->当前进度());
    std::weak_ptr<应用状态*> weak = 自身_;
    跟踪_->开始跟踪(request, index == 0, [weak, job, segment](const 跟踪事件& e) {
        if (auto self = weak.lock()) (*self)->处理跟踪事件(e, job, segment);
    });
    return 跟踪启动结果::成功();
}

void 应用状态::启动下一跟踪片段() {
    if (!记录_.当前跟踪任务) return;
    const auto job = *记录_.当前跟踪任务;
    if (记录_.当前队列索引 + 1 >= static_cast<int64_t>(job.片段数组.size())) return;
    ++记录_.当前队列索引;
    const auto started = 启动跟踪片段();
    if (started.是否成功()) return;
    // A following segment that cannot start ends the job as failed, so the
    // job is not left registered with nothing to end it.
    if (!记录_.当前跟踪任务 || 记录_.当前跟踪任务->JobID != job.JobID) return;
    if (记录_.素材.查找素材(job.素材ID)) 记录_.素材.设置当前任务状态(job.素材ID, 任务状态::failed);
    const auto error = started.错误();
    完成跟踪任务(job, 跟踪任务终止状态::失败, false,
                 error ? 错误文本(*error) : std::string(started.种类() == 跟踪启动结果::情形::已在跟踪 ? "已在跟踪" : "跟踪失败"));
}

void 应用状态::处理跟踪事件(const 跟踪事件& e, const 跟踪任务快照& 任务, const 跟踪片段任务快照& 片段) {
    if (!记录_.当前跟踪任务 || 记录_.当前跟踪任务->JobID != 任务.JobID) return;
    const auto ids = 记录_.当前跟踪任务->片段ID数组();
    if (std::find(ids.begin(), ids.end(), 片段.片段ID) == ids.end()) return;
    const Uuid material = 任务.素材ID;
    auto& store = 记录_.素材;
    switch (e.种类()) {
        case 跟踪事件::情形::状态: {
            const auto s = *e.运行状态();
            switch (s) {
                case 跟踪运行状态::空闲: return;
                case 跟踪运行状态::运行中:
                case 跟踪运行状态::已暂停:
                    store.设置片段跟踪状态(跟踪片段状态::tracking, material, 片段.片段ID);
                    store.设置当前任务状态(material, 任务状态::tracking);
                    更新跟踪任务进度(material, 任务状态::tracking, 跟踪_->当前进度());
                    return;
                case 跟踪运行状态::已取消:
                    store.设置片段跟踪状态(跟踪片段状态::pending, material, 片段.片段ID);
                    store.设置当前任务状态(material, 任务状态::pending);
                    更新跟踪任务进度(material, 任务状态::pending, 跟踪_->当前进度());
                    完成跟踪任务(任务, 跟踪任务终止状态::已取消, false, std::nullopt);
                    return;
                case 跟踪运行状态::失败:
                    store.设置片段跟踪状态(跟踪片段状态::failed, material, 片段.片段ID);
                    store.设置当前任务状态(material, 任务状态::failed);
                    完成跟踪任务(任务, 跟踪任务终止状态::失败, false, std::string("跟踪失败"));
                    return;
                case 跟踪运行状态::已完成:
                    if (记录_.当前队列索引 + 1 < static_cast<int64_t>(记录_.当前跟踪任务->片段数组.size()))
                        启动下一跟踪片段();
                    else
                        完成最终校验(任务, 片段);
                    return;
            }
            return;
        }
        case 跟踪事件::情形::帧结果: {
            const auto& fe = *e.帧事件();
            if (fe.预览帧) 播放器_->移动播放头显示(fe.结果.当前时间);
            更新跟踪任务进度(material, 任务状态::tracking, fe.结果.处理进度);
            return;
        }
        case 跟踪事件::情形::进度:
            更新跟踪任务进度(material, 任务状态::tracking, *e.进度值());
            return;
        case 跟踪事件::情形::完成: {
            const auto& r = *e.结果();
            if (r.素材ID() != material || r.片段ID() != 片段.片段ID) return;
            store.保存跟踪结果(r);
            if (!r.是否完整()) {
                store.设置片段跟踪状态(跟踪片段状态::failed, material, 片段.片段ID);
                store.设置当前任务状态(material, 任务状态::failed);
                播放器_->定位到时间(true, r.结束跟踪时间());
                完成跟踪任务(任务, 跟踪任务终止状态::失败, false, std::string("跟踪结果不完整"));
                return;
            }
            播放器_->定位到时间(true, r.结束跟踪时间());
            return;
        }
        case 跟踪事件::情形::失败: {
            store.设置片段跟踪状态(跟踪片段状态::failed, material, 片段.片段ID);
            store.设置当前任务状态(material, 任务状态::failed);
            更新跟踪任务进度(material, 任务状态::failed, 跟踪_->当前进度());
            完成跟踪任务(任务, 跟踪任务终止状态::失败, false, 错误文本(*e.错误()));
            return;
        }
    }
}

void 应用状态::完成最终校验(const 跟踪任务快照& 任务, const 跟踪片段任务快照& 片段) {
    auto& store = 记录_.素材;
    const Uuid material = 任务.素材ID;
    const auto fail = [&](跟踪片段状态 segmentState, 任务状态 materialState) {
        if (store.查找素材(material)) {
            store.设置片段跟踪状态(segmentState, material, 片段.片段ID);
            store.设置当前任务状态(material, materialState);
        }
        播放器_->定位到时间(true, 跟踪_->当前进度().当前时间);
        完成跟踪任务(任务, 跟踪任务终止状态::失败, false, std::string("跟踪结果不完整"));
    };
    const auto find = [&](const 素材模型& m, const Uuid& id) -> const 跟踪片段模型* {
        for (const auto& s : m.跟踪片段数组)
            if (s.id == id) return &s;
        return nullptr;
    };
    const auto m = store.查找素材(material);
    if (!m) return fail(跟踪片段状态::failed, 任务状态::failed);
    const auto ids = 任务.片段ID数组();
    for (const auto& id : ids) {
        const auto* s = find(*m, id);
        if (!s || !s->跟踪结果 || !s->跟踪结果->是否完整()) return fail(跟踪片段状态::failed, 任务状态::failed);
    }
    for (const auto& id : ids) {
        const auto* s = find(*m, id);
        if (!s || !s->跟踪结果 || s->跟踪结果->帧结果数组().empty())
            return fail(跟踪片段状态::completed, 任务状态::trackingCompleted);
    }
    store.设置片段跟踪状态(跟踪片段状态::completed, material, 片段.片段ID);
    store.设置当前任务状态(material, 任务状态::trackingCompleted);
    if (任务.目标稳定子模式 == 目标稳定子模式::singleSegment)
        store.绑定单段正式导出目标(material, 片段.片段ID);
    else
        store.绑定多段正式导出目标(material, ids);
    store.更新素材(material, [](素材模型& mm) {
        if (!mm.稳定预览配置) mm.稳定预览配置 = 稳定配置快照::预览默认();
        mm.预览显示偏好 = 目标稳定预览模式::稳定后;
        mm.更新时间 = 当前日期();
    });
    if (store.当前素材ID() == material) 预览_.设置显示模式(目标稳定预览模式::稳定后);
    播放器_->定位到时间(true, 跟踪_->当前进度().当前时间);
    完成跟踪任务(任务, 跟踪任务终止状态::成功, true, std::nullopt);
}

void 应用状态::完成跟踪任务(const 跟踪任务快照& 任务, 跟踪任务终止状态 状态, bool 已建立正式导出身份,
                            std::optional<std::string> 错误) {
    if (!记录_.当前跟踪任务 || 记录_.当前跟踪任务->JobID != 任务.JobID) return;
    if (!任务.运行ID) {
        const auto r = 状态 == 跟踪任务终止状态::成功    ? 当前批次处理计时::结果::completed
                       : 状态 == 跟踪任务终止状态::已取消 ? 当前批次处理计时::结果::cancelled
                                                           : 当前批次处理计时::结果::failed;
        记录_.批次计时.结束(任务.JobID, r);
    }
    写入跟踪任务摘要(任务, 状态 == 跟踪任务终止状态::成功 ? 流水线业务状态::稳定完成 : 流水线业务状态::跟踪失败, 错误);
    std::optional<分析任务完成回执> receipt;
    if (状态 == 跟踪任务终止状态::成功 && 已建立正式导出身份 && 任务.运行ID) {
        const auto m = 记录_.素材.查找素材(任务.素材ID);
        const auto identity = m ? 目标稳定正式结果身份::从素材解析(*m) : std::nullopt;
        if (identity)
            receipt = 分析任务完成回执::创建(*任务.运行ID, 任务.JobID, 任务.素材ID, 稳定算法类型::目标稳定,
                                             正式分析结果身份::目标稳定(*identity), 当前日期());
    }
    const 跟踪任务完成结果 result{任务.JobID, 任务.素材ID, 状态, 已建立正式导出身份, 错误, receipt};
    设置最近跟踪任务完成结果(result);
    auto callback = std::exchange(记录_.当前跟踪任务完成回调, nullptr);
    记录_.当前队列索引 = 0;
    设置当前跟踪任务(std::nullopt);
    if (callback) callback(result);
    恢复关闭等待者();
}

void 应用状态::写入跟踪任务摘要(const 跟踪任务快照& 任务, 流水线业务状态 状态, std::optional<std::string> 消息) {
    更新流水线摘要(任务.素材ID, 任务.运行ID, 任务.JobID, 状态, std::move(消息));
}

void 应用状态::更新流水线摘要(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID,
                              流水线业务状态 状态, std::optional<std::string> 最后错误) {
    // A run that ended without its result because the source file is gone
    // says so, whatever step noticed it (a stamp that no longer reads, a
    // stale snapshot, a failed decode).
    if (是否失败或失效(状态)) {
        std::error_code ec;
        const auto m = 记录_.素材.查找素材(素材ID);
        if (m && !fs::is_regular_file(m->文件URL, ec)) 最后错误 = std::string(源文件缺失文本);
    }
    记录_.流水线摘要.更新(素材ID, 运行ID, JobID, 状态, std::move(最后错误), std::clamp(跟踪_->当前进度().百分比, 0.0, 1.0));
}

void 应用状态::更新导出进度(const Uuid& 素材ID, const Uuid& JobID, double 比例) {
    记录_.流水线摘要.更新导出进度(素材ID, JobID, 比例);
}

void 应用状态::移除流水线摘要(const Uuid& 素材ID, const Uuid& JobID) { 记录_.流水线摘要.移除(素材ID, JobID); }

void 应用状态::更新跟踪任务进度(const Uuid& 素材ID, 任务状态 状态, const 任务进度模型& 进度) {
    auto tasks = 任务_.任务列表();
    const auto now = 当前日期();
    auto it = std::find_if(tasks.begin(), tasks.end(),
                           [&](const 任务模型& t) { return t.素材ID == 素材ID && t.类型 == 任务类型::tracking; });
    if (it != tasks.end()) {
        it->状态 = 状态;
        it->进度 = 进度;
        it->更新时间 = now;
    } else {
        tasks.push_back(任务模型{Uuid::generate(), 素材ID, 任务类型::tracking, 状态, 进度, now, now});
    }
    任务_.设置任务列表(std::move(tasks));
    if (auto line = 记录_.流水线摘要.查找(素材ID); line && line->状态 == 流水线业务状态::正在跟踪)
        记录_.流水线摘要.更新(素材ID, line->运行ID, line->JobID, line->状态, line->最后错误,
                              std::clamp(进度.百分比, 0.0, 1.0));
}

void 应用状态::取消跟踪() { 跟踪_->取消(); }

// ---------------------------------------------------------------------------
// Batch runs

bool 应用状态::开始批量处理(bool 自动导出, const std::optional<fs::path>& 目录, const 稳定配置快照& 稳定配置,
                            const velmora::导出产品设置& 导出参数, 批量处理策略 策略) {
    if (批量流水线运行中() || 正在停止_) return false;
    // A stop that answered false leaves the coordinator stopping; once its
    // work has rested, the user's next start brings it back to idle.
    if (!双队列流水线().结束遗留的停止()) return false;
    std::vector<Uuid> ids;
    const auto materials = 素材列表();
    for (const auto& m : materials) ids.push_back(m.id);
    auto run = 批量流水线运行快照::创建(Uuid::generate(), ids, 策略, 自动导出,
                                       自动导出 ? 目录 : std::nullopt, 稳定配置, 导出参数, 当前日期());
    auto entries = 构建批量运行条目(materials, run, true);
    const bool accepted = 双队列流水线().开始混合流水线运行(run, std::move(entries));
    if (accepted) {
        设置批量自动导出(自动导出);
        if (自动导出) 设置批量输出目录(目录);
        // Also when nothing of it is tracked or analysed (every material
        // skipped): the time and the lines of the run before are not this one's.
        只保留批次摘要(run.运行ID);
        if (记录_.批次计时.批次ID() != run.运行ID && 记录_.批次计时.状态值() != 当前批次处理计时::状态::running)
            记录_.批次计时.复位();
    } else {
        // The skips just written belong to a run that never was.
        for (const auto& [id, line] : std::map(记录_.流水线摘要.摘要()))
            if (摘要属于批次(line, run.运行ID)) 记录_.流水线摘要.移除(id);
    }
    return accepted;
}

void 应用状态::确认整段并开始批量处理(bool 自动导出, const std::optional<fs::path>& 目录, const 稳定配置快照& 稳定配置,
                                      const velmora::导出产品设置& 导出参数, std::function<void(bool)> 完成) {
    if (!完成) 完成 = [](bool) {};
    if (批量流水线运行中() || 正在读取整段范围_) return 完成(false);
    // The files are read off the main thread; the segments are made in library order once they answer.
    std::vector<std::pair<Uuid, fs::path>> pending;
    for (const auto& m : 待确认整段素材()) pending.emplace_back(m.id, m.文件URL);
    正在读取整段范围_ = true;
    std::weak_ptr<应用状态*> weak = 自身_;
    runOnWorker<std::vector<std::optional<视频轨道范围>>>(
        上下文_.get(),
        [pending] {
            std::vector<std::optional<视频轨道范围>> ranges;
            for (const auto& [id, file] : pending) ranges.push_back(读取视频轨道范围(file));
            return ranges;
        },
        [weak, pending, 自动导出, 目录, 稳定配置, 导出参数,
         完成 = std::move(完成)](AsyncOutcome<std::vector<std::optional<视频轨道范围>>> read) {
            const auto self = weak.lock();
            if (!self) return;
            auto& app = **self;
            app.正在读取整段范围_ = false;
            if (!read.ok() || app.批量流水线运行中()) return 完成(false);
            for (size_t i = 0; i < pending.size(); ++i)
                if (!app.创建整段跟踪范围(pending[i].first, pending[i].second, read.value()[i])) return 完成(false);
            if (app.批量流水线运行中()) return 完成(false);
            完成(app.开始批量处理(自动导出, 目录, 稳定配置, 导出参数, 批量处理策略::高效流水线));
        });
}

std::vector<混合流水线任务快照> 应用状态::构建批量运行条目(const std::vector<素材模型>& 素材, const 批量流水线运行快照& 运行,
                                                          bool 记录跳过) {
    std::vector<混合流水线任务快照> entries;
    for (size_t i = 0; i < 素材.size(); ++i) {
        const auto& m = 素材[i];
        const auto order = static_cast<int64_t>(i);
        switch (m.稳定模式) {
            case 稳定模式::disabled: break;
            case 稳定模式::target: {
                if (素材已完成(m)) break;
                const auto job = 跟踪任务快照::从素材创建(m, 跟踪任务快照::批量片段(m), 运行.运行ID, Uuid::generate());
                if (job) {
                    entries.push_back(混合流水线任务快照::目标任务(*job, order));
                } else if (记录跳过) {
                    记录_.流水线摘要.更新(m.id, 运行.运行ID, std::nullopt, 流水线业务状态::未设置目标已跳过,
                                          std::string(批量跟踪资格文本(m)));
                }
                break;
            }
            case 稳定模式::global: {
                if (素材已完成(m)) break;
                const auto range = 全局稳定分析适配器().分析范围身份(m.id);
                std::optional<WholeFrameFileStamp> stamp;
                try {
                    stamp = WholeFrameFileStamp::current(m.文件URL);
                } catch (const std::exception&) {
                    stamp.reset();
                }
                entries.push_back(混合流水线任务快照::全局任务(Uuid::generate(), m.id, order, m.文件URL, range, stamp,
                                                               m.稳定预览配置 ? *m.稳定预览配置 : 运行.稳定配置,
                                                               m.稳定构图偏移));
                break;
            }
        }
    }
    return entries;
}

std::vector<素材模型> 应用状态::待确认整段素材() const {
    std::vector<素材模型> out;
    for (const auto& m : 记录_.素材.素材列表())
        if (m.稳定模式 == 稳定模式::target && !目标跟踪已完成(m) && m.跟踪片段数组.empty() && m.待绑定目标初始化)
            out.push_back(m);
    return out;
}

int 应用状态::可批量处理素材数() {
    // The run's own rule for target materials; a whole-frame one counts
    // while it has no formal result, as the run's entries do.
    int n = 0;
    for (const auto& m : 素材列表()) {
        switch (m.稳定模式) {
            case 稳定模式::disabled: break;
            case 稳定模式::target: {
                const auto r = 判定批量跟踪资格(m);
                if (r == 批量跟踪资格::可跟踪 || r == 批量跟踪资格::可整段处理) ++n;
                break;
            }
            case 稳定模式::global:
                if (!素材已完成(m)) ++n;
                break;
        }
    }
    return n;
}

std::optional<应用状态::视频轨道范围> 应用状态::读取视频轨道范围(const fs::path& 文件) {
    MediaProbe probe;
    try {
        probe = probeMedia(文件);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!probe.video) return std::nullopt;
    const auto& video = *probe.video;
    const auto durationTime = video.duration ? video.duration : probe.duration;
    if (!durationTime) return std::nullopt;
    return 视频轨道范围{video.startTime ? video.startTime->seconds() : 0.0, durationTime->seconds()};
}

void 应用状态::创建整段跟踪范围(const Uuid& 素材ID, std::function<void(bool)> 完成) {
    if (!完成) 完成 = [](bool) {};
    const auto m = 记录_.素材.查找素材(素材ID);
    if (!m || !m->待绑定目标初始化) return 完成(false);
    std::weak_ptr<应用状态*> weak = 自身_;
    const fs::path file = m->文件URL;
    runOnWorker<std::optional<视频轨道范围>>(
        上下文_.get(), [file] { return 读取视频轨道范围(file); },
        [weak, 素材ID, file, 完成 = std::move(完成)](AsyncOutcome<std::optional<视频轨道范围>> read) {
            const auto self = weak.lock();
            if (!self) return;
            完成(read.ok() && (**self).创建整段跟踪范围(素材ID, file, read.value()));
        });
}

bool 应用状态::创建整段跟踪范围(const Uuid& 素材ID, const fs::path& 文件, const std::optional<视频轨道范围>& 范围) {
    const auto m = 记录_.素材.查找素材(素材ID);
    // The material may have changed while its file was read.
    if (!m || !m->待绑定目标初始化 || m->文件URL != 文件 || !范围) return false;
    const double start = 范围->开始;
    const double duration = 范围->时长;
    if (!std::isfinite(start) || !std::isfinite(duration) || duration <= 0) return false;
    const auto& pending = *m->待绑定目标初始化;
    std::optional<跟踪片段模型> segment;
    try {
        (void)视频时间范围(start, start + duration);
        if (pending.初始化时间 < start || pending.初始化时间 > start + duration) return false;
        segment.emplace(Uuid::generate(), start, start + duration, true, pending.目标框, pending.初始化时间,
                        跟踪片段状态::notConfigured, std::nullopt, std::nullopt, std::nullopt, true);
    } catch (const std::exception&) {
        return false;
    }
    记录_.素材.更新素材(素材ID, [&](素材模型& mm) {
        mm.跟踪片段数组.push_back(*segment);
        mm.待绑定目标初始化.reset();
        mm.当前任务状态 = 任务状态::pending;
        mm.更新时间 = 当前日期();
    });
    return true;
}

fs::path 应用状态::准备项目导出目录(const fs::path& 位置) { return 记录_.准备项目导出目录(位置); }

bool 应用状态::开始批量导出(const std::optional<fs::path>& 目录, const velmora::导出产品设置& 导出参数,
                            const 稳定配置快照& 稳定配置) {
    if (批量流水线运行中() || 正在停止_ || !当前素材可导出() || !目录) return false;
    auto& coordinator = 双队列流水线();
    // Not into the stopped queues a stop that answered false left behind.
    if (!coordinator.结束遗留的停止()) return false;
    if (coordinator.适用OFF批量导出()) return coordinator.开始OFF批量导出(*目录, 导出参数);
    std::vector<素材模型> exportable;
    for (const auto& m : 素材列表())
        if (m.稳定模式 != 稳定模式::disabled && 素材可导出(m)) exportable.push_back(m);
    if (exportable.empty()) return false;
    std::error_code ec;
    if (!fs::is_directory(*目录, ec)) return false;
    fs::path folder;
    try {
        folder = 准备项目导出目录(*目录);
    } catch (const std::exception&) {
        return false;
    }
    const Uuid runID = Uuid::generate();
    auto& queue = coordinator.导出FIFO();
    输出URL集合 reserved = queue.占用中的输出URL();
    std::vector<流水线导出任务> jobs;
    for (const auto& m : exportable) {
        std::optional<流水线导出任务> job;
        if (m.稳定模式 == 稳定模式::target) {
            const auto identity = 目标稳定正式结果身份::从素材解析(m);
            if (!identity) continue;
            const auto snapshot = 批量导出任务快照::为目标素材创建(m, runID, folder, 稳定配置, 导出参数, std::nullopt,
                                                                 std::nullopt, reserved);
            if (snapshot) job = 流水线导出任务::从批量导出快照创建(*snapshot, 正式分析结果身份::目标稳定(*identity));
        } else {
            const auto result = 整画面_->formalResult(m.id, m.文件URL);
            if (!result || result->plan.identity.mediaID != m.id) continue;
            const auto output =
                流水线输出文件名分配器::分配输出URL(m.文件URL, folder, 导出参数.容器, std::nullopt, reserved);
            if (!output) continue;
            const auto task = 素材正式导出任务::创建全局(m, *output, result->plan, 稳定配置, 导出参数);
            if (!task) continue;
            const auto& config = m.稳定预览配置 ? *m.稳定预览配置 : 稳定配置;
            const auto version = 全局稳定自动导出流水线::输出配置版本(config, 导出参数, m.稳定构图偏移);
            if (!version) continue;
            job = 流水线导出任务::创建(runID, Uuid::generate(), m.id, 稳定算法类型::全局稳定,
                                       正式分析结果身份::全局稳定(result->identity), m.文件URL, *output, *task, *version);
        }
        if (!job) continue;
        reserved.insert(job->输出URL);
        jobs.push_back(std::move(*job));
    }
    if (jobs.empty()) return false;
    queue.批量入队(jobs);
    return true;
}

// ---------------------------------------------------------------------------
// Selection and menu commands

目标框操作结果 应用状态::开始选择目标() {
    const auto m = 记录_.素材.当前素材();
    if (!m) return 目标框操作结果::失败(目标框错误::片段不存在);
    if (m->稳定模式 != 稳定模式::target) return 目标框操作结果::失败(目标框错误::全局稳定不支持目标框);
    const double t = 播放器_->当前播放头().当前时间;
    const auto found = 目标框管理服务::查找时间所在片段(*m, t);
    if (found && found->跟踪框) {
        目标框编辑_.开始绘制(found->id, true);
        return 目标框操作结果::成功();
    }
    bool existed = false;
    if (m->待绑定目标初始化) {
        double tolerance = 0.05;
        if (m->帧率 && *m->帧率 >= 1)
            tolerance = std::max(1.0 / *m->帧率, 0.05);
        else if (m->帧率)
            tolerance = 1.0;
        existed = std::abs(m->待绑定目标初始化->初始化时间 - t) <= tolerance;
    }
    目标框编辑_.开始绘制(found ? std::optional<Uuid>(found->id) : std::nullopt, existed);
    return 目标框操作结果::成功();
}

目标框操作结果 应用状态::删除当前目标框() {
    目标框操作结果 r = 目标框操作结果::成功();
    if (目标框编辑_.是否选中待绑定目标()) {
        r = 记录_.素材.删除目标框(std::nullopt);
    } else {
        const auto id = 目标框编辑_.选中片段ID();
        if (!id) return 目标框操作结果::失败(目标框错误::没有目标框);
        r = 记录_.素材.删除目标框(*id);
    }
    if (r.是否成功()) 目标框编辑_.取消选择();
    return r;
}

void 应用状态::删除当前选中对象() {
    if (目标框编辑_.选中片段ID() || 目标框编辑_.是否选中待绑定目标()) {
        删除当前目标框();
        return;
    }
    const auto m = 记录_.素材.当前素材();
    // Neither the range nor the material goes while its tracking or export runs.
    if (m && 跟踪或导出运行中(*this, m->id)) return;
    if (m && std::any_of(m->跟踪片段数组.begin(), m->跟踪片段数组.end(),
                         [](const 跟踪片段模型& s) { return s.是否当前激活; })) {
        // Only where the ranges are shown: a disabled or whole-frame material
        // keeps its hidden range and whatever was tracked for it.
        if (m->稳定模式 == 稳定模式::target) 记录_.素材.删除当前激活跟踪范围();
        return;
    }
    if (m) 移除素材(m->id);
}

void 应用状态::取消当前操作() {
    if (是否进行中(跟踪_->状态())) {
        跟踪_->取消();
        return;
    }
    目标框编辑_.结束编辑();
    预览_.约束平移量();
}

// ---------------------------------------------------------------------------
// Bottom bar

稳定底栏主操作 应用状态::当前主操作() {
    const auto m = 记录_.素材.当前素材();
    稳定底栏主操作::输入 in;
    in.当前素材 = m ? &*m : nullptr;
    in.流水线任务总数 = 可批量处理素材数();
    const auto& run = 双队列流水线().当前运行();
    in.当前批次素材数 = run ? static_cast<int>(run->素材ID数组.size()) : 0;
    in.自动导出 = 记录_.批量自动导出;
    in.可执行OFF批量导出 = 当前素材可OFF批量导出();
    bool analysing = false;
    for (const auto& [id, status] : 整画面_->statuses())
        if (status == WholeFrame正式分析状态::分析中) analysing = true;
    in.忙碌 = 批量流水线运行中() || 是否进行中(跟踪_->状态()) || analysing || 正在停止_;
    in.导出中 = 导出状态_.正在导出() || 双队列流水线().导出FIFO().正在运行导出任务().has_value();
    if (当前素材为上次跟踪素材()) in.跟踪状态 = 跟踪_->状态();
    in.分析中 = m && 整画面_->status(m->id) == WholeFrame正式分析状态::分析中;
    in.当前素材已稳定 = m && 素材可导出(*m);
    return 稳定底栏主操作::当前操作(in);
}

}  // namespace velmora
