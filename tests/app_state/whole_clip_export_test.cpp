// A clip exported over its whole length on the target road (a box drawn,
// the whole clip confirmed, tracked and exported) keeps every picture the
// reader gives, as the whole-frame road does: box.mp4's decoder flushes its
// last two pictures at and past the end the file states.

#include <gtest/gtest.h>

#include "app/state/应用状态.h"
#include "export/导出状态模型.h"
#include "platform/media/video_reader.h"
#include "tests/app_state/app_state_support.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "tracking/session/跟踪会话.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::pumpUntil;

std::vector<MediaTime> frameTimes(const fs::path& path) {
    VideoReader reader(path);
    std::vector<MediaTime> out;
    while (auto f = reader.next()) out.push_back(f->time);
    return out;
}

// The output's times, from its first, against the source's.
void expectEveryPicture(const fs::path& output, const std::vector<MediaTime>& source, const char* road) {
    const auto times = frameTimes(output);
    ASSERT_EQ(times.size(), source.size()) << road;
    for (size_t i = 0; i < times.size(); ++i)
        ASSERT_NEAR((times[i] - times[0]).seconds(), (source[i] - source[0]).seconds(), 1e-3)
            << road << " frame " << i;
}

TEST(WholeClipExport, KeepsEveryPictureOnTheTargetRoad) {
    test::AppFixture f;
    auto& app = *f.app;
    const auto source = f.clip("box.mp4");
    const auto sourceTimes = frameTimes(source);
    ASSERT_EQ(sourceTimes.size(), 455u);
    const Uuid id = app.导入素材({source}).at(0);
    ASSERT_TRUE(pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
    app.选择素材(id);

    // Target: a box on the first frame, the whole clip confirmed.
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::target));
    ASSERT_TRUE(app.素材().设置目标框(std::nullopt, 0.328, 0.1875, 0.3125, 0.146, 0.0).是否成功());
    ASSERT_EQ(app.开始当前素材跟踪().种类(), 跟踪启动结果::情形::需要确认整段);
    ASSERT_TRUE(app.确认跟踪整段().是否成功());
    ASSERT_TRUE(pumpUntil([&] { return !app.当前跟踪任务() && !是否进行中(app.跟踪().状态()); }, 300000));
    ASSERT_TRUE(app.当前素材可导出());
    ASSERT_EQ(app.检查单素材导出(id), 单素材导出检查::可导出);
    const fs::path target = f.dir / "target.mp4";
    ASSERT_EQ(app.开始单素材导出(id, target, std::nullopt, false), 单素材导出结果::已开始);
    ASSERT_TRUE(pumpUntil([&] { return !app.导出状态().正在导出(); }, 300000));
    expectEveryPicture(target, sourceTimes, "target");
}

}  // namespace
}  // namespace velmora
