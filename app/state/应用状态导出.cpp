// The application state: whether a material is done or can be exported,
// the bottom bar's export title, and the single export of the current
// material on a worker.

#include "app/state/应用状态.h"

#include <QPointer>

#include "export/Stage62正式导出引擎.h"
#include "export/导出产品设置状态.h"
#include "export/导出状态模型.h"
#include "export/正式导出任务工厂.h"
#include "pipeline/batch/流水线导出任务.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "platform/async_task.h"
#include "platform/core/file_name.h"
#include "stabilization/state/导出稳定配置状态.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Export questions

稳定配置快照 应用状态::默认稳定配置快照() { return 稳定配置快照{}; }

// Asks whether the analysis or tracking has its result, which is what makes a batch run leave the
// material out. For target mode this is a different question from 素材可导出; for global mode both rest
// on the same formal result, looked up by material and file together.
bool 应用状态::素材已完成(const 素材模型& m) {
    switch (m.稳定模式) {
        case 稳定模式::disabled: return false;
        case 稳定模式::target: return 目标跟踪已完成(m);
        case 稳定模式::global: return 整画面_->formalResult(m.id, m.文件URL).has_value();
    }
    return false;
}

// An enum value outside the three modes falls through the switch and counts as not exportable.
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

// Target mode only. While no material has been tracked the stored ID is empty, and an empty
// optional never equals an ID, so the answer is then false.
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
    // Cleared before any check, so a refusal never leaves the caller holding a plan from an
    // earlier call.
    if (计划) 计划->reset();
    if (导出状态_->正在导出()) return 单素材导出检查::不可导出;
    if (记录_.素材.当前素材ID() != 素材ID) return 单素材导出检查::不可导出;
    const auto m = 记录_.素材.查找素材(素材ID);
    if (!m) return 单素材导出检查::不可导出;
    switch (m->稳定模式) {
        case 稳定模式::target:
            // The two submodes resolve their export target differently and fail with their own
            // notice, which is posted to the export state here as a side effect of the check.
            if (m->目标稳定子模式 == 目标稳定子模式::multipleSegments) {
                if (!m->解析多段正式导出目标()) {
                    导出状态_->提示多段结果失效();
                    return 单素材导出检查::多段结果失效;
                }
            } else if (!m->解析单段正式导出目标()) {
                导出状态_->提示无有效稳定结果();
                return 单素材导出检查::无有效稳定结果;
            }
            return 单素材导出检查::可导出;
        case 稳定模式::global: {
            // The plan handed out here is what the caller passes back to 开始单素材导出 as 面板前计划, where
            // its identity is compared with the plan valid at that time.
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
    return 流水线输出文件名分配器::候选文件名(m.文件URL, 导出产品设置_->当前().容器, std::nullopt, 1);
}

// Settles the final path. With clip.mp4 on disk and no consent to replace it, the name is built
// again with number 2, then 3, until one is neither on disk nor claimed by the batch.
fs::path 单素材导出目标路径(const fs::path& 所填文件, bool 已同意替换,
                            const std::function<bool(const fs::path&)>& 已存在, const std::set<fs::path>& 批量待写) {
    const fs::path 选择的文件 = fittedPath(所填文件);   // a name too long for the file system is shortened
    const auto taken = [&](const fs::path& p) { return 批量待写.contains(p) || 已存在(p); };
    // A batch claim outweighs the consent to replace: agreeing covers the file on disk, not one a
    // queued job is still to write.
    if (!批量待写.contains(选择的文件) && (已同意替换 || !已存在(选择的文件))) return 选择的文件;
    const fs::path folder = 选择的文件.parent_path();
    const std::string stem = 选择的文件.stem().string();
    const std::string ext = 选择的文件.extension().string();
    // Numbering starts at 2 because the plain name stands for the first.
    for (int n = 2;; ++n) {
        fs::path candidate = folder / numberedFileName(stem, uint64_t(n), ext);
        if (!taken(candidate)) return candidate;
    }
}

// Makes the file name end in the container's extension. With mp4 wanted, clip.MP4 stays as typed,
// clip.mov becomes clip.mp4, and clip.v2 becomes clip.v2.mp4, since an ending that is no known
// video extension is taken as part of the name.
fs::path 单素材导出跟随容器(const fs::path& 所填文件, 导出容器 容器) {
    const auto lower = [](std::string text) {
        // Only ASCII letters are lowered, so the bytes of other characters stay as they are.
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return text;
    };
    const std::string wanted = "." + std::string(文件扩展名(容器));
    const std::string ext = lower(所填文件.extension().string());
    if (ext == wanted) return 所填文件;
    fs::path named = 所填文件;
    if (ext == ".mov" || ext == ".mp4" || ext == ".m4v") return named.replace_extension(wanted);
    return named += wanted;
}

// The folder last chosen for a single export wins; otherwise the folder that holds the project's
// export folder, not that folder itself.
std::optional<fs::path> 应用状态::单素材导出起始目录() const {
    if (单素材导出目录_) return 单素材导出目录_;
    if (记录_.当前项目导出目录) return 记录_.当前项目导出目录->parent_path();
    return std::nullopt;
}

// Repeats the checks of 检查单素材导出 that can have changed while the save dialog was open. A plan
// passed in means a global export, none means a target export; a material whose mode no longer
// fits is refused.
单素材导出结果 应用状态::开始单素材导出(const Uuid& 素材ID, const fs::path& 选择的文件,
                                        const std::optional<WholeFrameRenderPlan>& 面板前计划, bool 已同意替换) {
    if (导出状态_->正在导出()) return 单素材导出结果::未开始;
    if (记录_.素材.当前素材ID() != 素材ID) return 单素材导出结果::未开始;
    const auto m = 记录_.素材.查找素材(素材ID);
    if (!m) return 单素材导出结果::未开始;
    // The file goes where the user chose it. A file there is replaced only
    // when the save dialog asked and the user agreed; one that appeared
    // after the dialog closed keeps its place and the export takes the next
    // free name. A name a queued batch job will write counts as taken too.
    std::error_code folderError;
    if (!fs::is_directory(选择的文件.parent_path(), folderError)) return 单素材导出结果::无法创建导出文件夹;
    // Both sets count as taken: the outputs the export queue occupies and those the coordinator
    // has reserved.
    输出URL集合 batch = 双队列流水线().导出FIFO().占用中的输出URL();
    batch.merge(输出URL集合(双队列流水线().已保留输出URL()));
    const auto settings = 导出产品设置_->当前();
    // The dialog asked about replacing the name as typed, not about the one
    // the container's extension makes of it.
    const fs::path named = 单素材导出跟随容器(选择的文件, settings.容器);
    // Example: the user agrees to replace clip.mov while the container asks for mp4. The name
    // becomes clip.mp4, the consent no longer applies, and an existing clip.mp4 is kept.
    const bool agreed = 已同意替换 && named == 选择的文件;
    const fs::path output = 单素材导出目标路径(
        named, agreed,
        [](const fs::path& p) {
            // symlink_status looks at the link itself, so a link whose target is gone still counts
            // as an existing file.
            std::error_code ec;
            return fs::exists(fs::symlink_status(p, ec));
        },
        batch);
    单素材导出目录_ = 选择的文件.parent_path();
    const auto snapshot = 导出配置状态_->快照();
    std::optional<导出任务> task;
    if (!面板前计划) {
        if (m->稳定模式 != 稳定模式::target) return 单素材导出结果::未开始;
        task = 素材正式导出任务::创建目标(*m, output, snapshot, settings);
    } else {
        if (m->稳定模式 != 稳定模式::global) return 单素材导出结果::需要重新分析全局稳定;
        // The plan is fetched anew, and the export goes on only if its identity is still the one
        // the user saw before the dialog.
        const auto plan = 整画面_->exportablePlan(m->id, m->文件URL);
        if (!plan || !(plan->identity == 面板前计划->identity)) return 单素材导出结果::需要重新分析全局稳定;
        task = 素材正式导出任务::创建全局(*m, output, *plan, snapshot, settings);
    }
    if (!task) return 单素材导出结果::未开始;
    // Replacing is allowed only when the output is exactly the agreed name; a shortened or
    // numbered path differs from it and gets no such permission.
    if (agreed && output == named) task = task->可替换已有目标的副本();

    // Progress is passed on to the main thread, and the state may be gone by then; the guard and
    // the weak pointer let such late reports come to nothing.
    QPointer<QObject> guard(上下文_.get());
    std::weak_ptr<应用状态*> weak = 自身_;
    auto engine = std::make_shared<Stage62正式导出引擎>([guard, weak](const 导出进度& p) {
        deliverOnMainThread(guard, [weak, p] {
            if (auto self = weak.lock()) (*self)->导出状态_->更新进度(p);
        });
    });
    // Set before the worker starts, so a second start is refused from here on. The cancel function
    // shares ownership of the engine and can be called as long as the export state holds it.
    导出状态_->开始导出(task->素材ID(), [engine] { engine->取消(); });
    runOnWorker<std::string>(
        上下文_.get(),
        [engine, task = *task] {
            engine->导出(task);
            return engine->最后音频提示();
        },
        [weak](AsyncOutcome<std::string> outcome) {
            // The string a successful run returns is the engine's last audio notice, not a path; a
            // failed run hands on its error instead.
            const auto self = weak.lock();
            if (!self) return;
            auto& state = *(*self)->导出状态_;
            if (outcome.ok())
                state.完成导出(QString::fromStdString(outcome.value()));
            else
                state.导出失败(outcome.error());
        });
    return 单素材导出结果::已开始;
}

}  // namespace velmora
