#pragma once
// One whole-frame material from analysis to a finished export in one go:
// freezes the material's settings into a run record, has it analysed through
// the analyser, turns the receipt into one formal export job and puts it on
// the shared export queue. Also the receipt check and the job builder that
// the coordinator uses for the whole-frame items of its batch runs, so both
// build whole-frame exports with the same code. Main thread only.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "export/导出产品设置.h"
#include "model/日期.h"
#include "pipeline/batch/流水线导出任务.h"
#include "pipeline/batch/流水线业务状态.h"
#include "pipeline/coordination/全局稳定流水线分析适配器.h"
#include "pipeline/coordination/协调应用接口.h"
#include "platform/async_task.h"
#include "platform/notifier.h"
#include "stabilization/values/目标稳定构图偏移.h"
#include "stabilization/values/稳定配置快照.h"

namespace velmora {

class 批量导出流水线调度器;

// The frozen record of one whole-frame export.
struct 全局稳定自动导出运行快照 {
    Uuid 运行ID;
    Uuid 任务ID;
    Uuid 素材ID;
    std::filesystem::path 源URL;
    std::filesystem::path 输出目录;
    稳定配置快照 稳定配置;
    导出产品设置 导出参数;
    目标稳定构图偏移 构图偏移;
    std::string 稳定配置版本;
    std::string 输出配置版本;
    日期 创建时间;
    friend bool operator==(const 全局稳定自动导出运行快照&, const 全局稳定自动导出运行快照&) = default;
};

class 全局稳定自动导出流水线 {
public:
    enum 字段 { 当前运行字段, 最近错误字段, 最近完成输出URL字段 };

    // All three outlive the pipeline.
    全局稳定自动导出流水线(协调应用接口& 应用, 全局稳定自动导出分析执行器& 分析器, 批量导出流水线调度器& 导出FIFO);
    ~全局稳定自动导出流水线();

    const std::optional<全局稳定自动导出运行快照>& 当前运行() const { return 当前运行_; }
    const std::optional<std::string>& 最近错误() const { return 最近错误_; }
    const std::map<Uuid, std::filesystem::path>& 最近完成输出URL() const { return 最近完成输出URL_; }
    bool 是否运行中() const { return 当前运行_.has_value(); }

    // False with 最近错误 set when refused.
    bool 开始(const Uuid& 素材ID, bool 自动导出, const std::optional<std::filesystem::path>& 输出位置,
              const 稳定配置快照& 默认稳定配置, const 导出产品设置& 导出参数);
    // Cancels the run while it analyses; a queued export is stopped through the queue.
    void 取消运行();
    // 取消运行, then `已结束` once the cancelled work has returned (at once
    // when nothing was running or the job is already queued).
    void 取消并等待(std::function<void()> 已结束);

    // "流水线-G3-Global-v1|" and the digest of the three records; nothing
    // when one of them holds a number JSON cannot carry.
    static std::optional<std::string> 输出配置版本(const 稳定配置快照& stable, const 导出产品设置& exportSettings,
                                                 const 目标稳定构图偏移& composition);
    // Whether a receipt still qualifies its material for a formal export.
    bool 校验回执(const 分析任务完成回执& 回执, const 全局稳定分析任务快照& 快照, const Uuid& 运行ID,
                  const Uuid& 任务ID, const Uuid& 素材ID, const std::filesystem::path& 源URL,
                  const std::string& 分析配置版本) const;
    std::optional<流水线导出任务> 创建流水线导出任务(const 分析任务完成回执& 回执, const 全局稳定分析任务快照& 快照,
                                                   const 全局稳定自动导出运行快照& 运行, const 输出URL集合& 已保留) const;

    Notifier& notifier() { return notifier_; }

private:
    bool 拒绝(std::string 文本);
    bool 仍当前(const 全局稳定自动导出运行快照& 运行) const;
    void 执行工作任务(const 全局稳定自动导出运行快照& 运行, const CancelToken& token);
    void 处理分析结果(const 全局稳定自动导出运行快照& 运行, const 全局稳定分析任务快照& 快照,
                      全局稳定流水线分析结果 结果);
    bool 排入导出(const 分析任务完成回执& 回执, const 全局稳定分析任务快照& 快照, const 全局稳定自动导出运行快照& 运行);
    void 处理导出终结(const 流水线导出任务& 任务, bool 成功);
    void 以失败结束(const 全局稳定自动导出运行快照& 运行, 流水线业务状态 状态, std::optional<std::string> 消息);
    void 结束工作任务();
    void 设置最近错误(std::optional<std::string> 文本);
    void 设置当前运行(std::optional<全局稳定自动导出运行快照> 运行);

    协调应用接口& 应用_;
    全局稳定自动导出分析执行器& 分析器_;
    批量导出流水线调度器& 导出FIFO_;

    std::optional<全局稳定自动导出运行快照> 当前运行_;
    std::optional<std::string> 最近错误_;
    std::map<Uuid, std::filesystem::path> 最近完成输出URL_;
    std::optional<全局稳定分析任务快照> 分析快照_;
    std::optional<Uuid> 当前导出任务ID_;
    std::shared_ptr<AsyncTaskHandle> 工作任务_;
    std::set<std::string> 已消费回执键_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Notifier notifier_;
};

}  // namespace velmora
