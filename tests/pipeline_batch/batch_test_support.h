#pragma once
// Builders shared by the batch tests: target materials with segments, boxes
// and finished tracking bound for a formal export.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/素材模型.h"

#include "model/跟踪结果.h"
#include "pipeline/batch/批量流水线应用接口.h"
#include "pipeline/batch/流水线摘要状态.h"
#include "tests/support/qt_main/wait_for_events.h"

namespace velmora::test {

// A segment ready to be tracked: a box, the initialization time inside.
跟踪片段模型 readySegment(double start, double end, double init, bool active = true, Uuid id = Uuid::generate());

// A complete result of `frames` frames spread evenly from `start` to `end`.
跟踪结果 finishedResult(const Uuid& material, const Uuid& segment, double start, double end, int frames);

// A target material with one active ready segment over [0, 4.5].
素材模型 targetMaterial(const std::string& path = "/media/clips/clip.mov");

// Gives the material's only segment a finished result of `frames` frames over
// its range and binds it as the single-segment formal export.
void finishSingleSegment(素材模型& m, int frames = 136);

// Two finished segments, [0, 2] and [2, 4], bound as the multi-segment export.
void finishMultiSegment(素材模型& m);

// Whether `name` is a batch folder's name as a run makes it,
// "稳定导出_yyyyMMdd_HHmmss" (each letter a digit), and nothing more.
bool isBatchFolderName(std::string_view name);

// The application state as the queues see it: a material list, the status
// lines (on the real state object) with every write kept in order, and the
// current material. Tracking through the application is not offered: the
// tests give the tracking queue an executor of their own.
class FakeApp : public 批量流水线应用接口 {
public:
    std::vector<素材模型> materials;
    流水线摘要状态 lines;
    // Every status written, per material, in order.
    std::map<Uuid, std::vector<流水线业务状态>> history;
    std::vector<Uuid> currentMaterials;
    double trackingProgress = 0;

    std::vector<素材模型> 素材列表() const override { return materials; }
    std::optional<素材模型> 查找素材(const Uuid& id) const override;
    void 切换当前素材(const Uuid& id) override { currentMaterials.push_back(id); }
    void 更新流水线摘要(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID,
                        流水线业务状态 状态, std::optional<std::string> 最后错误) override;
    void 更新导出进度(const Uuid& 素材ID, const Uuid& JobID, double 比例) override {
        lines.更新导出进度(素材ID, JobID, 比例);
    }
    void 移除流水线摘要(const Uuid& 素材ID, const Uuid& JobID) override { lines.移除(素材ID, JobID); }
    跟踪启动结果 启动跟踪任务(const 跟踪任务快照&, 跟踪任务完成回调) override { return 跟踪启动结果::已在跟踪(); }
    void 取消跟踪() override {}

    void remove(const Uuid& id);
    流水线业务状态 status(const Uuid& id) const { return lines.查找(id)->状态; }
};

}  // namespace velmora::test
