/*
 * Builds materials, segments and tracking results for the batch tests and backs the fake
 * application the queues talk to. A target material starts with one untracked segment; finishing
 * it first fills in results carrying the matching ids and only then binds them for formal export.
 * The fake application hands out copies of its materials and sends each status write to a history
 * as well as to the real status lines.
 */
#include "tests/pipeline_batch/batch_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace velmora::test {

跟踪片段模型 readySegment(double start, double end, double init, bool active, Uuid id) {
    return 跟踪片段模型(id, start, end, active, 归一化跟踪框(0.3, 0.3, 0.2, 0.2), init);
}

跟踪结果 finishedResult(const Uuid& material, const Uuid& segment, double start, double end, int frames) {
    std::vector<跟踪帧结果> list;
    const auto quad = *归一化跟踪四边形::从点数组({{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}});
    for (int i = 0; i < frames; ++i) {
        跟踪帧结果参数 p;
        p.片段ID = segment;
        p.帧编号 = i;
        // Both ends are included: 136 frames over [0, 4.5] are 4.5 / 135 = 1/30 s apart. A single
        // frame sits at the start, which avoids dividing by zero.
        p.当前时间 = frames > 1 ? start + (end - start) * i / (frames - 1) : start;
        p.目标位置 = 归一化跟踪框(0.4, 0.4, 0.2, 0.2);
        p.目标四边形 = quad;
        p.跟踪置信度 = 0.9;
        list.push_back(跟踪帧结果::创建(p));
    }
    return 跟踪结果(segment, material, std::move(list), "test", "1", true, start, start, end, 0);
}

素材模型 targetMaterial(const std::string& path) {
    素材模型 m(path);
    m.稳定模式 = 稳定模式::target;
    m.跟踪片段数组.push_back(readySegment(0, 4.5, 1.0));
    return m;
}

void finishSingleSegment(素材模型& m, int frames) {
    auto& s = m.跟踪片段数组.front();
    s.跟踪结果 = finishedResult(m.id, s.id, s.开始时间, s.结束时间, frames);
    m.正式单段导出目标 = 单段正式导出目标{m.id, s.id};
    m.当前任务状态 = 任务状态::trackingCompleted;
}

void finishMultiSegment(素材模型& m) {
    m.目标稳定子模式 = 目标稳定子模式::multipleSegments;
    m.跟踪片段数组 = {readySegment(0, 2, 0), readySegment(2, 4, 3)};
    for (auto& s : m.跟踪片段数组) s.跟踪结果 = finishedResult(m.id, s.id, s.开始时间, s.结束时间, 30);
    // Must follow the results, since the binding is resolved from the finished segments.
    m.正式多段导出目标 = m.生成多段正式导出解析结果()->目标;
    m.当前任务状态 = 任务状态::trackingCompleted;
}

std::optional<素材模型> FakeApp::查找素材(const Uuid& id) const {
    for (const auto& m : materials)
        if (m.id == id) return m;
    return std::nullopt;
}

void FakeApp::更新流水线摘要(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID,
                             流水线业务状态 状态, std::optional<std::string> 最后错误) {
    // Recorded before the lines notify, so a listener already finds the status in the history.
    history[素材ID].push_back(状态);
    lines.更新(素材ID, 运行ID, JobID, 状态, std::move(最后错误), trackingProgress);
}

bool isBatchFolderName(std::string_view name) {
    // Checked by hand: a std::regex costs each unit that uses it several
    // seconds and about 150 MB to compile.
    constexpr std::string_view prefix = "稳定导出_";
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    // Eight digits, "_" and six digits make 15; a suffix such as "_2" makes 17 and is refused.
    if (name.size() != 15 || name[8] != '_') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
    return true;
}

void FakeApp::remove(const Uuid& id) {
    std::erase_if(materials, [&](const 素材模型& m) { return m.id == id; });
}

}  // namespace velmora::test
