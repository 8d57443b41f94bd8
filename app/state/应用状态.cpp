// The application state: construction, the owned objects' notices and the
// bottom bar's notice, the pipeline objects made on first use, what runs,
// the menu commands of the selection and the bottom bar's primary button.
// The other work lives beside it, one file each: stopping and clearing the
// session (应用状态停止清理), materials (应用状态素材), exports
// (应用状态导出), tracking (应用状态跟踪) and batch runs (应用状态批量).

#include "app/state/应用状态.h"

#include <algorithm>

#include <QTimer>

#include "app/state/官网更新服务.h"
#include "app/state/应用状态依赖.h"
#include "app/state/稳定底栏主操作.h"
#include "experiments/state/PellmarkParity实验状态.h"
#include "experiments/state/R31小目标Planar实验状态.h"
#include "experiments/state/R3Planar长时实验状态.h"
#include "experiments/state/平面实验可视验收状态.h"
#include "export/导出产品设置.h"
#include "export/导出产品设置状态.h"
#include "export/导出状态模型.h"
#include "media/源媒体信息服务.h"
#include "pipeline/coordination/全局稳定自动导出流水线.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "platform/async_task.h"
#include "platform/core/process_memory.h"
#include "stabilization/state/导出稳定配置状态.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking/session/跟踪会话.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/目标框交互状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/settings/state/快捷键管理器.h"
#include "ui/settings/state/缓存管理服务.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Construction

应用状态::应用状态() : 应用状态(依赖{}) {}

// The owned objects are made in the order they are declared, as they were
// when some of them were held by value.
应用状态::应用状态(依赖 deps)
    : 任务_(std::make_unique<任务状态容器>()),
      预览_(std::make_unique<预览变换状态>()),
      目标框编辑_(std::make_unique<目标框交互状态>()),
      导出状态_(std::make_unique<导出状态模型>()),
      导出配置状态_(std::make_unique<导出稳定配置状态>()),
      平面实验_(std::make_unique<平面实验可视验收状态>()),
      R3平面实验_(std::make_unique<R3Planar长时实验状态>()),
      R31小目标平面实验_(std::make_unique<R31小目标Planar实验状态>()),
      PellmarkParity实验_(std::make_unique<PellmarkParity实验状态>()),
      自身_(std::make_shared<应用状态*>(this)) {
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
    auto* fileCheck = new QTimer(上下文_.get());
    fileCheck->setInterval(1000);
    QObject::connect(fileCheck, &QTimer::timeout, 上下文_.get(), [this] { 检查当前素材文件(); });
    fileCheck->start();
    观察(导出状态_->notifier());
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

velmora::导出产品设置 应用状态::默认导出参数() { return velmora::导出产品设置::默认(); }

void 应用状态::暂停跟踪() { 跟踪().暂停(); }

void 应用状态::继续跟踪() { 跟踪().继续(); }

void 应用状态::启动时检查更新() { 更新服务().启动时自动检查(); }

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
            (*self)->撤销失效的完成状态();
            (*self)->检查当前素材文件();
            (*self)->notifier().notify(主操作字段);
        }
    });
}

void 应用状态::撤销失效的完成状态() {
    if (批量流水线运行中()) return;
    const auto saysDone = [](流水线业务状态 s) {
        return s == 流水线业务状态::稳定完成 || s == 流水线业务状态::分析完成等待导出 || s == 流水线业务状态::已完成;
    };
    for (const auto& m : 素材列表()) {
        const auto line = 记录_.流水线摘要.查找(m.id);
        const bool lineDone = line && saysDone(line->状态);
        const bool stateDone = m.当前任务状态 == 任务状态::trackingCompleted || m.当前任务状态 == 任务状态::completed ||
                               m.当前任务状态 == 任务状态::exported;
        // Only what says done is asked whether it still is (the question reads the file's stamp).
        if (!(lineDone || stateDone) || m.稳定模式 == 稳定模式::disabled || 素材工作运行中(m.id) || 素材已完成(m)) continue;
        if (lineDone) 记录_.流水线摘要.移除(m.id);
        if (stateDone) 记录_.素材.设置当前任务状态(m.id, 任务状态::pending);
    }
}

void 应用状态::工作结束后释放内存() {
    const bool tracking = 是否进行中(跟踪_->状态());
    int analyses = 0;
    for (const auto& [id, status] : 整画面_->statuses())
        if (status == WholeFrame正式分析状态::分析中) ++analyses;
    // The batch queue is asked only once it exists: asking must not make it.
    const bool exporting = 导出状态_->正在导出() || (协调器_ && 协调器_->导出FIFO().正在运行导出任务());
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
    return 是否进行中(跟踪_->状态()) || 批量流水线运行中() || 导出状态_->正在导出() ||
           全局稳定自动导出状态().是否运行中();
}

bool 应用状态::跟踪或导出运行中(const Uuid& 素材ID) {
    if (当前跟踪任务() && 当前跟踪任务()->素材ID == 素材ID) return true;
    if (是否进行中(跟踪().状态()) && 上一次跟踪素材ID() == 素材ID) return true;
    if (导出状态().正在导出() && 导出状态().素材ID() == 素材ID) return true;
    const auto& run = 全局稳定自动导出状态().当前运行();
    return run && run->素材ID == 素材ID;
}

bool 应用状态::素材工作运行中(const Uuid& 素材ID) {
    return 跟踪或导出运行中(素材ID) || 整画面_->status(素材ID) == WholeFrame正式分析状态::分析中;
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
        目标框编辑_->开始绘制(found->id, true);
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
    目标框编辑_->开始绘制(found ? std::optional<Uuid>(found->id) : std::nullopt, existed);
    return 目标框操作结果::成功();
}

目标框操作结果 应用状态::删除当前目标框() {
    目标框操作结果 r = 目标框操作结果::成功();
    if (目标框编辑_->是否选中待绑定目标()) {
        r = 记录_.素材.删除目标框(std::nullopt);
    } else {
        const auto id = 目标框编辑_->选中片段ID();
        if (!id) return 目标框操作结果::失败(目标框错误::没有目标框);
        r = 记录_.素材.删除目标框(*id);
    }
    if (r.是否成功()) 目标框编辑_->取消选择();
    return r;
}

void 应用状态::删除当前选中对象() {
    if (目标框编辑_->选中片段ID() || 目标框编辑_->是否选中待绑定目标()) {
        删除当前目标框();
        return;
    }
    const auto m = 记录_.素材.当前素材();
    // Neither the range nor the material goes while its tracking or export runs.
    if (m && 跟踪或导出运行中(m->id)) return;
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
    目标框编辑_->结束编辑();
    预览_->约束平移量();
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
    in.导出中 = 导出状态_->正在导出() || 双队列流水线().导出FIFO().正在运行导出任务().has_value();
    if (当前素材为上次跟踪素材()) in.跟踪状态 = 跟踪_->状态();
    in.分析中 = m && 整画面_->status(m->id) == WholeFrame正式分析状态::分析中;
    in.当前素材已稳定 = m && 素材可导出(*m);
    return 稳定底栏主操作::当前操作(in);
}

}  // namespace velmora
