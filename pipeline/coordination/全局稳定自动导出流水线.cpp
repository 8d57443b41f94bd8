/*
 * Carries one run from a checked start to the end of its export. The start freezes its inputs into
 * a record, and the asynchronous steps that follow (prepare a snapshot, analyse, enqueue, wait for
 * the export) work from copies of it. Their callbacks compare that copy, or its run and job IDs,
 * with the current run before changing state, so a late answer cannot disturb a newer run. The
 * receipt is checked against the material, the file on disk and the published plan just before a
 * job is built. The check and the job builder take their inputs as parameters and need no current
 * run here.
 */
#include "pipeline/coordination/全局稳定自动导出流水线.h"

#include "export/正式导出任务工厂.h"

#include <system_error>

#include "export/导出配置.h"
#include "pipeline/batch/导出批次目录.h"
#include "pipeline/batch/批量导出流水线调度器.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "pipeline/coordination/当前批次处理计时.h"
#include "pipeline/global/全局稳定分析身份摘要.h"
#include "pipeline/global/全局稳定流水线分析参数.h"
#include "wholeframe/core/WholeFrame正式导出资格.h"
#include "wholeframe/session/WholeFrameErrorText.h"
#include "wholeframe/core/WholeFrameError.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view 关闭自动导出文本 = "全局稳定的关闭自动导出批量处理将在后续阶段接入。";
constexpr std::string_view 请选择文本 = "请先选择一个全局稳定素材，并确认当前没有运行中的流水线。";
constexpr std::string_view 队列忙文本 = "共用导出队列或目标稳定流水线仍在运行，请稍后再试。";
constexpr std::string_view 资格失效文本 = "全局稳定分析回执或正式资格已失效，未进入导出队列。";
constexpr std::string_view 身份不匹配文本 = "全局稳定分析身份不匹配，已阻止导出。";
constexpr std::string_view 分析失败文本 = "全局稳定分析失败。";
constexpr std::string_view 已过期文本 = "分析期间素材、源文件、稳定范围或正式结果身份已变化，未进入导出队列。";

// Reads the stamp afresh. An exception while reading counts as "changed", so a file that was
// deleted or cannot be read fails the comparison instead of throwing out of 校验回执.
bool 戳一致(const fs::path& url, const WholeFrameFileStamp& expected) {
    try {
        return WholeFrameFileStamp::current(url) == expected;
    } catch (...) {
        return false;
    }
}
}  // namespace

全局稳定自动导出流水线::全局稳定自动导出流水线(协调应用接口& 应用, 全局稳定自动导出分析执行器& 分析器,
                                               批量导出流水线调度器& 导出FIFO)
    : 应用_(应用), 分析器_(分析器), 导出FIFO_(导出FIFO) {}

// Cancelling only signals the token, and the work may still answer later. Its callbacks hold a
// weak_ptr to alive_, which expires with this object, so they then just mark the task ended and
// touch no member.
全局稳定自动导出流水线::~全局稳定自动导出流水线() {
    if (工作任务_) 工作任务_->cancel();
}

void 全局稳定自动导出流水线::设置最近错误(std::optional<std::string> 文本) {
    最近错误_ = std::move(文本);
    notifier_.notify(最近错误字段);
}

void 全局稳定自动导出流水线::设置当前运行(std::optional<全局稳定自动导出运行快照> 运行) {
    当前运行_ = std::move(运行);
    notifier_.notify(当前运行字段);
}

bool 全局稳定自动导出流水线::拒绝(std::string 文本) {
    设置最近错误(std::move(文本));
    return false;
}

// Compares the whole record. 开始 puts freshly generated IDs in it, so two runs of the same material
// with the same settings still differ.
bool 全局稳定自动导出流水线::仍当前(const 全局稳定自动导出运行快照& 运行) const {
    return 当前运行_ && *当前运行_ == 运行;
}

std::optional<std::string> 全局稳定自动导出流水线::输出配置版本(const 稳定配置快照& stable,
                                                              const 导出产品设置& exportSettings,
                                                              const 目标稳定构图偏移& composition) {
    Json frozen = Json::object();
    frozen["stable"] = toJson(stable);
    frozen["export"] = toJson(exportSettings);
    frozen["composition"] = toJson(composition);
    const auto digest = 严格JSON摘要(frozen);
    if (!digest) return std::nullopt;
    return "流水线-G3-Global-v1|" + *digest;
}

// The project folder is made after the checks on material, queues, location and parameters, so a
// request refused by one of those leaves no new folder behind.
bool 全局稳定自动导出流水线::开始(const Uuid& 素材ID, bool 自动导出, const std::optional<fs::path>& 输出位置,
                                 const 稳定配置快照& 默认稳定配置, const 导出产品设置& 导出参数) {
    设置最近错误(std::nullopt);
    if (!自动导出) return 拒绝(std::string(关闭自动导出文本));
    const auto material = 应用_.查找素材(素材ID);
    if (当前运行_ || 应用_.当前素材ID() != 素材ID || !material || material->稳定模式 != 稳定模式::global)
        return 拒绝(std::string(请选择文本));
    // A finished coordinator run may stay in place; an unfinished one blocks the start. The export
    // queue is asked separately for running and waiting jobs, because it can hold work that no
    // coordinator run accounts for.
    auto& coordinator = 应用_.双队列流水线();
    // A stop that answered false left the export queue stopped: reset it
    // once its work has rested, or refuse.
    if (!coordinator.结束遗留的停止() || (coordinator.当前运行() && !coordinator.是否整体完成()) ||
        导出FIFO_.正在运行导出任务() || !导出FIFO_.待处理导出任务().empty())
        return 拒绝(std::string(队列忙文本));
    std::error_code ec;
    if (!输出位置 || 输出位置->empty() || !fs::exists(*输出位置, ec)) return 拒绝(std::string(导出批次目录错误消息));
    try {
        导出参数.校验();
    } catch (const std::exception& e) {
        return 拒绝("导出参数无效：" + std::string(e.what()));
    }
    fs::path folder;
    try {
        folder = 应用_.准备项目导出目录(*输出位置);
    } catch (const std::exception&) {
        return 拒绝(std::string(导出批次目录错误消息));
    }
    // The material's own preview settings win; the passed defaults apply only when it has none.
    const 稳定配置快照 stable = material->稳定预览配置 ? *material->稳定预览配置 : 默认稳定配置;
    const 目标稳定构图偏移 framing = material->稳定构图偏移;
    const auto version = 输出配置版本(stable, 导出参数, framing);
    if (!version) return 拒绝(std::string(资格失效文本));
    // Initialised by position, so the values must keep the field order of the struct. The first
    // two IDs are the run and the analysis task; the analysis version stored here is what 校验回执
    // later compares with the snapshot's.
    全局稳定自动导出运行快照 run{Uuid::generate(), Uuid::generate(), 素材ID, material->文件URL, folder, stable,
                                 导出参数, framing, std::string(全局稳定流水线分析参数::分析配置版本), *version,
                                 当前日期()};
    // The run must be in place before 执行工作任务: if the analyser answered inside that call, 仍当前 would
    // otherwise be false and the answer would be dropped.
    设置当前运行(run);
    应用_.批次计时().开始(run.运行ID);
    分析快照_.reset();
    当前导出任务ID_.reset();
    设置最近错误(std::nullopt);
    应用_.更新流水线摘要(素材ID, run.运行ID, run.任务ID, 流水线业务状态::正在全局稳定分析, std::nullopt);
    工作任务_ = std::make_shared<AsyncTaskHandle>(CancelToken::create());
    执行工作任务(run, 工作任务_->token());
    return true;
}

void 全局稳定自动导出流水线::执行工作任务(const 全局稳定自动导出运行快照& 运行, const CancelToken& token) {
    std::weak_ptr<int> alive = alive_;
    // The callbacks share this handle rather than reading 工作任务_, which may be reset or belong to a
    // newer run by then. Each way out of them ends in markEnded, which is what 取消并等待 waits for.
    std::shared_ptr<AsyncTaskHandle> task = 工作任务_;
    const auto end = [task] {
        if (task) task->markEnded();
    };
    分析器_.准备分析快照(
        运行.运行ID, 运行.任务ID, 运行.素材ID, 运行.源URL,
        [this, alive, 运行, token, end](AsyncOutcome<全局稳定分析任务快照> prepared) {
            if (alive.expired()) return end();
            if (!prepared.ok()) {
                if (仍当前(运行)) {
                    if (token.isCancelled() || wholeFrameIsCancellation(prepared.error()))
                        以失败结束(运行, 流水线业务状态::全局稳定分析已取消, std::nullopt);
                    else
                        以失败结束(运行, 流水线业务状态::全局稳定分析失败, wholeFrameErrorDescription(prepared.error()));
                }
                return end();
            }
            const 全局稳定分析任务快照 snapshot = prepared.value();
            // The run ended while the snapshot was being prepared. 分析快照_ did not hold it yet, so
            // 取消运行 could not cancel it; that is done here, together with the release.
            if (!仍当前(运行) || token.isCancelled()) {
                分析器_.取消分析(snapshot);
                分析器_.释放快照(snapshot);
                return end();
            }
            分析快照_ = snapshot;
            分析器_.执行分析(snapshot, 运行.运行ID, 运行.任务ID, token,
                            [this, alive, 运行, snapshot, end](全局稳定流水线分析结果 result) {
                                if (!alive.expired()) 处理分析结果(运行, snapshot, std::move(result));
                                end();
                            });
        });
}

void 全局稳定自动导出流水线::处理分析结果(const 全局稳定自动导出运行快照& 运行, const 全局稳定分析任务快照& 快照,
                                         全局稳定流水线分析结果 结果) {
    if (!仍当前(运行)) return;
    using 终态 = 全局稳定流水线分析终态;
    switch (结果.终态) {
    case 终态::成功:
        // A refusal inside 排入导出 leaves its text in 最近错误_. A missing receipt or an already used one
        // sets none, and the identity text is the fallback.
        if (结果.回执 && 排入导出(*结果.回执, 快照, 运行)) return;
        以失败结束(运行, 流水线业务状态::全局稳定分析结果已过期,
                   最近错误_ ? *最近错误_ : std::string(身份不匹配文本));
        return;
    case 终态::失败:
        以失败结束(运行, 流水线业务状态::全局稳定分析失败,
                   结果.错误信息 ? *结果.错误信息 : std::string(分析失败文本));
        return;
    case 终态::已取消:
        以失败结束(运行, 流水线业务状态::全局稳定分析已取消, std::nullopt);
        return;
    case 终态::已过期:
        以失败结束(运行, 流水线业务状态::全局稳定分析结果已过期, std::string(已过期文本));
        return;
    }
}

bool 全局稳定自动导出流水线::排入导出(const 分析任务完成回执& 回执, const 全局稳定分析任务快照& 快照,
                                     const 全局稳定自动导出运行快照& 运行) {
    if (!仍当前(运行)) return 拒绝(std::string(资格失效文本));
    const std::string key = 回执.运行ID.text() + "|" + 回执.任务ID.text() + "|" + 回执.正式结果身份.去重键();
    if (已消费回执键_.count(key)) return false;
    auto job = 创建流水线导出任务(回执, 快照, 运行, 导出FIFO_.占用中的输出URL());
    if (!job) return 拒绝(std::string(资格失效文本));
    // The receipt counts as used only once a job exists, so a failed build does not use it up.
    已消费回执键_.insert(key);
    // Set before the job is queued: 处理导出终结 ignores endings whose ID differs from this one. From
    // here on 取消运行 leaves the run alone.
    当前导出任务ID_ = job->导出任务ID;
    应用_.更新流水线摘要(运行.素材ID, 运行.运行ID, job->导出任务ID, 流水线业务状态::分析完成等待导出, std::nullopt);
    std::weak_ptr<int> alive = alive_;
    const 流水线导出任务 copy = *job;
    // Registered before 入队, so that an export ending inside that call is still seen.
    导出FIFO_.观察任务终结(job->导出任务ID, [this, alive, copy](bool ok) {
        if (!alive.expired()) 处理导出终结(copy, ok);
    });
    导出FIFO_.入队(*job);
    return true;
}

void 全局稳定自动导出流水线::处理导出终结(const 流水线导出任务& 任务, bool 成功) {
    if (!当前运行_ || 任务.运行ID != 当前运行_->运行ID || 当前导出任务ID_ != 任务.导出任务ID) return;
    // A copy, because clearing 当前运行_ below would destroy the record while its IDs are still
    // needed.
    const auto run = *当前运行_;
    if (成功) {
        最近完成输出URL_[run.素材ID] = 任务.输出URL;
        notifier_.notify(最近完成输出URL字段);
    }
    应用_.批次计时().结束(run.运行ID, 成功 ? 当前批次处理计时::结果::completed : 当前批次处理计时::结果::failed);
    设置当前运行(std::nullopt);
    分析快照_.reset();
    当前导出任务ID_.reset();
    工作任务_.reset();
}

void 全局稳定自动导出流水线::以失败结束(const 全局稳定自动导出运行快照& 运行, 流水线业务状态 状态,
                                       std::optional<std::string> 消息) {
    if (!仍当前(运行)) return;
    应用_.批次计时().结束(运行.运行ID, 状态 == 流水线业务状态::全局稳定分析已取消 ? 当前批次处理计时::结果::cancelled
                                                                                : 当前批次处理计时::结果::failed);
    设置最近错误(消息);
    应用_.更新流水线摘要(运行.素材ID, 运行.运行ID, 运行.任务ID, 状态, 消息);
    设置当前运行(std::nullopt);
    分析快照_.reset();
    当前导出任务ID_.reset();
    工作任务_.reset();
}

void 全局稳定自动导出流水线::取消运行() {
    if (!当前运行_ || 当前导出任务ID_) return;
    const auto run = *当前运行_;
    应用_.批次计时().结束(run.运行ID, 当前批次处理计时::结果::cancelled);
    // The cancelled work may still answer. By then 当前运行_ is empty or holds another run, so the
    // callbacks leave the state alone and only mark their task ended.
    const auto snapshot = std::exchange(分析快照_, std::nullopt);
    if (工作任务_) 工作任务_->cancel();
    if (snapshot) 分析器_.取消分析(*snapshot);
    设置当前运行(std::nullopt);
    工作任务_.reset();
    应用_.更新流水线摘要(run.素材ID, run.运行ID, run.任务ID, 流水线业务状态::全局稳定分析已取消, std::nullopt);
}

void 全局稳定自动导出流水线::取消并等待(std::function<void()> 已结束) {
    if (!已结束) 已结束 = [] {};
    if (当前导出任务ID_) return 已结束();
    // Kept before 取消运行 resets the member; otherwise there would be no handle left to wait on.
    const auto task = 工作任务_;
    取消运行();
    if (task) task->whenEnded(std::move(已结束));
    else 已结束();
}

// First the receipt, the snapshot and the expected IDs must agree with each other; then the frozen
// values are compared with the present: material mode and path, stable range, file stamp and
// published plan. A range edited after the analysis therefore fails even if the file is untouched.
bool 全局稳定自动导出流水线::校验回执(const 分析任务完成回执& 回执, const 全局稳定分析任务快照& 快照, const Uuid& 运行ID,
                                     const Uuid& 任务ID, const Uuid& 素材ID, const fs::path& 源URL,
                                     const std::string& 分析配置版本) const {
    if (!回执.是否有效()) return false;
    if (回执.运行ID != 运行ID || 回执.任务ID != 任务ID) return false;
    if (快照.运行ID != 运行ID || 快照.任务ID != 任务ID || 回执.任务ID != 快照.任务ID) return false;
    if (回执.素材ID != 素材ID || 快照.素材ID != 素材ID) return false;
    if (回执.稳定算法 != 稳定算法类型::全局稳定 || 快照.稳定算法 != 稳定算法类型::全局稳定) return false;
    if (快照.分析配置版本 != 分析配置版本) return false;
    if (!同一文件(快照.源URL, 源URL)) return false;
    const auto material = 应用_.查找素材(素材ID);
    if (!material || material->稳定模式 != 稳定模式::global || !同一文件(material->文件URL, 源URL)) return false;
    if (!(分析器_.分析范围身份(素材ID) == 快照.范围身份)) return false;
    if (!戳一致(源URL, 快照.源文件指纹.file)) return false;
    const auto plan = 分析器_.已发布RenderPlan(快照);
    if (!plan || plan->identity.mediaID != 素材ID || plan->identity.analysisRangeRevision != 快照.范围修订ID())
        return false;
    if (!WholeFrame正式导出资格::是否合格(稳定模式::global, 素材ID, plan)) return false;
    const auto* identity = 回执.正式结果身份.全局值();
    if (!identity || identity->素材ID != 素材ID) return false;
    // An empty digest means the source could not be digested: never a match.
    const std::string sourceDigest = 计算源文件指纹摘要(快照.源文件指纹);
    if (sourceDigest.empty() || identity->源文件指纹摘要 != sourceDigest) return false;
    if (identity->稳定区域修订ID != 快照.范围修订ID()) return false;
    // The plan digest is computed again from the plan published now, so a plan replaced since the
    // receipt was issued does not match.
    return identity->RenderPlan身份摘要 == 计算RenderPlan身份摘要(*plan, 快照, identity->源文件指纹摘要);
}

std::optional<流水线导出任务> 全局稳定自动导出流水线::创建流水线导出任务(const 分析任务完成回执& 回执,
                                                                     const 全局稳定分析任务快照& 快照,
                                                                     const 全局稳定自动导出运行快照& 运行,
                                                                     const 输出URL集合& 已保留) const {
    if (!校验回执(回执, 快照, 运行.运行ID, 运行.任务ID, 运行.素材ID, 运行.源URL, 运行.稳定配置版本)) return std::nullopt;
    // 校验回执 answers only yes or no, so the plan is fetched again and may be missing.
    const auto plan = 分析器_.已发布RenderPlan(快照);
    if (!plan) return std::nullopt;
    const auto output =
        流水线输出文件名分配器::分配输出URL(运行.源URL, 运行.输出目录, 运行.导出参数.容器, std::nullopt, 已保留);
    if (!output) return std::nullopt;
    auto task = 全局稳定正式导出任务工厂::创建导出任务(运行.素材ID, 运行.源URL, *output, *plan, 运行.稳定配置, 运行.导出参数,
                                       运行.构图偏移);
    if (!task) return std::nullopt;
    return 流水线导出任务::为全局稳定创建(回执, 运行.任务ID, 运行.源URL, *output, *task, 运行.输出配置版本,
                                          Uuid::generate());
}

}  // namespace velmora
