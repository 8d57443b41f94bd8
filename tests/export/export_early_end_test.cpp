// A source that gives fewer frames than the export planned (cut short while
// it is read: the reader then either reports the damage or just stops) fails
// the export with a read error on every road, and leaves nothing behind:
// neither a file at the target nor a scratch file beside it.

#include <functional>

#include <gtest/gtest.h>

#include "export/Stage62正式导出引擎.h"
#include "export/导出错误.h"
#include "export_session_support.h"
#include "export_test_support.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// 240 frames of a noisy pattern, so that every frame is some kilobytes: a
// cut at a third of the file lies far beyond what the frame pass has read
// ahead (its queues, the decoder's frame threads and their packets) by the
// time the first frame is written.
fs::path writeNoisySource(const test::ScratchDir& dir) {
    return test::encodeTestPattern(dir, "source.mp4",
                                   "-vf noise=alls=60:allf=t+u -s 160x120 -c:v libx264 -preset veryfast -pix_fmt yuv420p",
                                   240, 30);
}

struct EarlyEndCase {
    const char* name;
    std::function<导出任务参数(const fs::path& source, const fs::path& target)> job;
};
void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.name; }

导出任务参数 wholeSourceJob(const fs::path& source, const fs::path& target) {
    const Uuid material = Uuid::generate();
    return test::targetJob(source, target, {test::staticTracking(test::frameSeconds(source), Uuid::generate(), material)},
                           material);
}

const EarlyEndCase kCases[] = {
    {"whole_source_at_its_own_rate", wholeSourceJob},
    {"window_at_its_own_rate",
     [](const fs::path& source, const fs::path& target) {
         const std::vector<double> times = test::frameSeconds(source);
         const Uuid material = Uuid::generate(), segment = Uuid::generate();
         auto p = test::targetJob(source, target, {test::staticTracking(times, segment, material)}, material);
         p.片段ID = segment;
         p.源导出范围 = 视频时间范围(0, times.back());
         return p;
     }},
    {"whole_source_at_a_fixed_rate",
     [](const fs::path& source, const fs::path& target) {
         auto p = wholeSourceJob(source, target);
         p.输出配置.帧率 = 导出帧率模式::固定(24);
         return p;
     }},
    {"whole_frame_plan_of_the_whole_source",
     [](const fs::path& source, const fs::path& target) {
         std::vector<MediaTime> times;
         for (const FrameTiming& t : readFrameTimings(source)) times.push_back(t.time);
         return test::wholeFrameJob(source, target, test::planOf(times, {160, 120}, Uuid::generate()));
     }},
};

class ExportOfASourceThatEndsEarly : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(ExportOfASourceThatEndsEarly, FailsWithAReadErrorAndLeavesNothing) {
    test::ScratchDir dir;
    const fs::path source = writeNoisySource(dir);
    ASSERT_FALSE(source.empty()) << "ffmpeg could not make the source";
    fs::create_directory(dir / "out");
    const 导出任务 job(GetParam().job(source, dir / "out" / "export.mp4"));

    const auto bytes = fs::file_size(source);
    bool cut = false;
    Stage62正式导出引擎 engine([&](const 导出进度& p) {
        if (p.阶段 != 导出任务状态::渲染中 || cut) return;
        fs::resize_file(source, bytes / 3);
        cut = true;
    });
    std::string message;
    const std::optional<导出错误> error = test::exportErrorOf([&] {
        try {
            engine.导出(job);
        } catch (const 导出异常& e) {
            message = e.what();
            throw;
        }
    });
    ASSERT_TRUE(cut) << "the frame pass never started";
    EXPECT_EQ(error, 导出错误::读取失败);
    EXPECT_EQ(message, "无法读取源视频。");
    EXPECT_FALSE(engine.最后统计());
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "a file or a scratch file was left in the output folder";
}

INSTANTIATE_TEST_SUITE_P(Roads, ExportOfASourceThatEndsEarly, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
