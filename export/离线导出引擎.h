#pragma once
// What the single export and the export queue call: run one frozen job,
// and stop it.

#include "export/导出任务.h"

namespace velmora {

class 离线导出引擎 {
public:
    virtual ~离线导出引擎() = default;
    // Runs the job on the calling thread (a worker, never the main thread)
    // and returns once the file at the job's target is complete and verified.
    // Throws 导出异常; after a throw nothing of the job is left on disk and a
    // file that was at the target before is unchanged.
    virtual void 导出(const 导出任务& 任务) = 0;
    // Safe from any thread; the running job stops at its next frame.
    virtual void 取消() = 0;
};

}  // namespace velmora
