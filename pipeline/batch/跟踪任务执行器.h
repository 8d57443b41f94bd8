#pragma once
// Who tracks a job for the tracking queue. The production executor hands the
// job to the application state, which tracks it with the tracking session;
// the engine executor (引擎跟踪任务执行器.h) runs an engine itself.

#include "pipeline/batch/批量流水线应用接口.h"

namespace velmora {

class 跟踪任务执行器 {
public:
    virtual ~跟踪任务执行器() = default;
    // 成功: the job started and `完成` will be called once, on the main
    // thread, possibly before this returns. Anything else: the job did not
    // start and `完成` is not called.
    virtual 跟踪启动结果 开始跟踪任务(const 跟踪任务快照& 任务, 跟踪任务完成回调 完成) = 0;
    // Cancels the running job, if any; its end arrives through `完成` as 已取消.
    virtual void 取消跟踪任务() = 0;
};

class 正式跟踪任务执行器 final : public 跟踪任务执行器 {
public:
    // The application state outlives the executor.
    explicit 正式跟踪任务执行器(批量流水线应用接口& 应用) : 应用_(应用) {}
    跟踪启动结果 开始跟踪任务(const 跟踪任务快照& 任务, 跟踪任务完成回调 完成) override {
        return 应用_.启动跟踪任务(任务, std::move(完成));
    }
    void 取消跟踪任务() override { 应用_.取消跟踪(); }

private:
    批量流水线应用接口& 应用_;
};

}  // namespace velmora
