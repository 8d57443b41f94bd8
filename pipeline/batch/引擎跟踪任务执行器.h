#pragma once
// A tracking executor that runs the job's segments itself, one after another,
// on a tracking engine (the engine contract of model/跟踪引擎.h). Engine
// events arrive on the engine's threads and are handed to the main thread,
// where the job advances and ends. The owner stores the results: when every
// segment has been tracked, `写回` gets them in job order and answers the
// receipt for the material's formal result, if it can make one.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>

#include "model/跟踪引擎.h"
#include "pipeline/batch/跟踪任务执行器.h"

namespace velmora {

class 引擎跟踪任务执行器 final : public 跟踪任务执行器 {
public:
    using 引擎工厂 = std::function<std::unique_ptr<跟踪引擎>()>;
    using 结果写回 =
        std::function<std::optional<分析任务完成回执>(const 跟踪任务快照&, const std::vector<跟踪结果>&)>;
    // The job's fraction done, 0 ... 1, over all its segments.
    using 进度回调 = std::function<void(const 跟踪任务快照&, double)>;

    // `应用` (which outlives the executor) supplies the material each request
    // carries. One engine is made per segment.
    引擎跟踪任务执行器(批量流水线应用接口& 应用, 引擎工厂 工厂, 结果写回 写回, 进度回调 进度 = {});
    // Cancels a running job and waits for its engine (the engine's own
    // destructor joins its work); the job's end is not reported.
    ~引擎跟踪任务执行器() override;

    // 已在跟踪 while a job runs; 失败(素材文件不存在) when the material is gone
    // or its source changed; otherwise 成功, with the end reported later.
    跟踪启动结果 开始跟踪任务(const 跟踪任务快照& 任务, 跟踪任务完成回调 完成) override;
    void 取消跟踪任务() override;
    bool 忙() const { return 当前_ != nullptr; }

private:
    struct 运行;
    void 启动片段(const std::shared_ptr<运行>& run);
    void 处理事件(const std::shared_ptr<运行>& run, size_t 片段序号, const 跟踪事件& 事件);
    void 结束(const std::shared_ptr<运行>& run, 跟踪任务终止状态 状态, std::optional<std::string> 错误);

    批量流水线应用接口& 应用_;
    引擎工厂 工厂_;
    结果写回 写回_;
    进度回调 进度_;
    std::shared_ptr<运行> 当前_;
    // Events are delivered only while this exists.
    QObject 上下文_;
};

}  // namespace velmora
