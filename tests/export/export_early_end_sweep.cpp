/*
 * Turns a seed into one export run whose source may be shortened while the engine is reading it,
 * and records what went wrong as text. The seed fixes a case; running it encodes a noise clip,
 * builds the job for the case's road and starts the engine with a progress callback. That callback
 * truncates the source at the first rendering report, so the cut happens inside the export call
 * and not before it. Afterwards the caught error and the contents of the output folder are
 * compared with what the case calls for.
 */
#include "export_early_end_sweep.h"

#include <random>
#include <sstream>

#include "export/Stage62正式导出引擎.h"
#include "export/导出错误.h"
#include "export_test_support.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

std::vector<MediaTime> frameTimes(const fs::path& path) {
    std::vector<MediaTime> times;
    for (const FrameTiming& t : readFrameTimings(path)) times.push_back(t.time);
    return times;
}

// The tracking and the job must carry the same material id, so it is generated once here. Neither
// a segment nor a window is set.
导出任务参数 wholeSourceJob(const fs::path& source, const fs::path& target) {
    const Uuid material = Uuid::generate();
    return targetJob(source, target, {staticTracking(frameSeconds(source), Uuid::generate(), material)}, material);
}

}  // namespace

const char* exportRoadName(ExportRoad road) {
    switch (road) {
    case ExportRoad::wholeSourceAtItsOwnRate: return "whole_source_at_its_own_rate";
    case ExportRoad::windowAtItsOwnRate: return "window_at_its_own_rate";
    case ExportRoad::wholeSourceAtAFixedRate: return "whole_source_at_a_fixed_rate";
    case ExportRoad::wholeFramePlan: return "whole_frame_plan";
    }
    return "?";
}

导出任务参数 earlyEndJob(ExportRoad road, const fs::path& source, const fs::path& target) {
    switch (road) {
    case ExportRoad::wholeSourceAtItsOwnRate: return wholeSourceJob(source, target);
    case ExportRoad::windowAtItsOwnRate: {
        const Uuid material = Uuid::generate(), segment = Uuid::generate();
        auto p = targetJob(source, target, {staticTracking(frameSeconds(source), segment, material)}, material);
        // The job's segment must be the one the tracking was made with; a foreign id is refused as
        // an identity mismatch.
        p.片段ID = segment;
        p.源导出范围 = 视频时间范围(0, probeMedia(source).duration->seconds());
        return p;
    }
    case ExportRoad::wholeSourceAtAFixedRate: {
        auto p = wholeSourceJob(source, target);
        p.输出配置.帧率 = 导出帧率模式::固定(24);
        return p;
    }
    case ExportRoad::wholeFramePlan: {
        const VideoReader probe(source);
        const WholeFrameSize size{probe.stream().codedWidth, probe.stream().codedHeight};
        return wholeFrameJob(source, target, planOf(frameTimes(source), size, Uuid::generate()));
    }
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::string EarlyEndCase::describe() const {
    std::ostringstream out;
    out << "seed " << seed << ": " << exportRoadName(road) << " of " << frames << " frames " << codec << " in "
        << container;
    // Adding 0.5 rounds instead of truncating, so a product of 28.9999 prints as 29.
    if (cutShare) out << ", cut to " << static_cast<int>(*cutShare * 100 + 0.5) << "% after the first frame";
    else out << ", left whole";
    return out.str();
}

// Seed 7 gives road 7 % 4 = 3, the whole-frame plan, and container 7 % 5 = 2, mkv. The remaining
// draws come from one generator in a fixed order, so adding or moving a draw changes what existing
// seeds mean.
EarlyEndCase earlyEndCaseOf(uint32_t seed) {
    static const char* const kContainers[] = {"mp4", "mov", "mkv", "ts", "avi"};
    std::mt19937 random(seed * 2246822519u + 13u);
    EarlyEndCase c;
    c.seed = seed;
    c.road = static_cast<ExportRoad>(seed % 4);
    c.container = kContainers[seed % 5];
    c.codec = random() % 3 == 0 ? "mpeg4 -q:v 3" : "libx264 -preset veryfast -pix_fmt yuv420p";
    c.frames = 150 + static_cast<int>(random() % 91);
    // About one seed in six stays whole; the others keep between 10 and 70 percent of the bytes.
    if (random() % 6 != 0) c.cutShare = 0.1 + (random() % 61) / 100.0;
    return c;
}

EarlyEndResult runEarlyEndCase(const EarlyEndCase& c) {
    EarlyEndResult result;
    result.name = c.describe();
    ScratchDir dir;
    // A noisy pattern, so that every frame is some kilobytes: any cut lies
    // beyond what the frame pass has read ahead (its queues, the decoder's
    // frame threads and their packets) by the time the first frame is written.
    const fs::path source = encodeTestPattern(dir, "source." + c.container,
                                              "-vf noise=alls=60:allf=t+u -s 160x120 -c:v " + c.codec, c.frames, 30);
    if (source.empty()) {
        // The made flag stays false, so a case without a source never counts as passed.
        result.problems.push_back("ffmpeg could not make the source");
        return result;
    }
    result.made = true;
    const int64_t sourceFrames = static_cast<int64_t>(readFrameTimings(source).size());
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const 导出任务 job(earlyEndJob(c.road, source, out / "export.mp4"));

    // Taken before the run, because the callback changes the file's size.
    const auto bytes = fs::file_size(source);
    bool started = false;
    Stage62正式导出引擎 engine([&](const 导出进度& p) {
        if (p.阶段 != 导出任务状态::渲染中 || started) return;
        // Set even when nothing is to be cut: it limits the cut to one and later shows that
        // rendering began.
        started = true;
        if (!c.cutShare) return;
        // Shrinks the file in place, so a reader that already has it open meets the early end;
        // deleting or renaming it would leave that reader's data intact.
        fs::resize_file(source, static_cast<uintmax_t>(static_cast<double>(bytes) * *c.cutShare));
        result.cut = true;
    });
    std::optional<导出错误> error;
    try {
        engine.导出(job);
    } catch (const 导出异常& e) {
        error = e.错误();
        result.error = e.what();
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());

    if (!started) result.problems.push_back("the frame pass never started");
    if (c.cutShare) {
        if (!error) {
            result.problems.push_back("exported " + std::to_string(engine.最后统计()->回读帧数) + " frames of a source of " +
                                      std::to_string(sourceFrames) + " cut short, and reported success");
        } else if (*error != 导出错误::读取失败) {
            result.problems.push_back("failed with \"" + *result.error + "\", not the read error");
        }
        if (!left.empty()) result.problems.push_back("left " + left.front() + " in the output folder");
    } else {
        // Its frame counts were checked on the way: success is the answer.
        if (error) result.problems.push_back("the whole source failed: " + *result.error);
        if (left != std::vector<std::string>{"export.mp4"})
            result.problems.push_back("the output folder holds more or less than the file");
    }
    return result;
}

}  // namespace velmora::test
