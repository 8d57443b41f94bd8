// The application state: stopping every kind of work within a bound and
// clearing the work session once everything has come to rest.

#include "app/state/应用状态.h"

#include <algorithm>
#include <set>

#include <QTimer>

#include "app/state/稳定底栏主操作.h"
#include "export/导出状态模型.h"
#include "pipeline/coordination/全局稳定自动导出流水线.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking/session/跟踪会话.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/目标框交互状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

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

}  // namespace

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
    任务_->设置任务列表({});
    for (const auto& [id, line] : std::map(记录_.流水线摘要.摘要())) 记录_.流水线摘要.移除(id);
    设置当前跟踪任务(std::nullopt);
    设置最近跟踪任务完成结果(std::nullopt);
    记录_.当前跟踪任务完成回调 = nullptr;
    记录_.当前队列索引 = 0;
    记录_.上一次跟踪素材ID.reset();
    目标框编辑_->取消选择();
    预览_->重置();
    双队列流水线().空闲后复位();
    记录_.批次计时.复位();
    // A batch folder the stopped work left empty goes with the session.
    记录_.放下项目导出目录();
    // Asked, not awaited: the cache drops the pictures on its own thread.
    (void)缩略图服务_->移除文件缓存(files);
}

}  // namespace velmora
