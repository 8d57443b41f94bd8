// Output sizes and fixed-rate output timing.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "export/导出固定帧率转换器.h"
#include "export/导出输出尺寸解析器.h"
#include "export/导出错误.h"
#include "export_test_support.h"

namespace velmora {
namespace {

using test::exportErrorOf;

// One scale serves both sides, and each result is then rounded down to an even number. For
// 4096x2160 in a 1920x1080 box the scale is 0.46875, which gives a height of 1012.5 and so 1012. A
// small source is enlarged, as 1280x720 to 1920x1080. The 1x1 case shows that a side never drops
// to 0 but stops at 2.
TEST(ExportOutputSize, FitsIntoTheBoxTurnedForPortraitAndRoundsDownToEven) {
    const struct {
        导出分辨率模式 mode;
        double w, h, ow, oh;
    } cases[] = {
        {导出分辨率模式::p4K, 1920, 1080, 3840, 2160},   {导出分辨率模式::p1080, 1280, 720, 1920, 1080},
        {导出分辨率模式::p1080, 720, 1280, 1080, 1920},  {导出分辨率模式::p1080, 1440, 1080, 1440, 1080},
        {导出分辨率模式::p1080, 3840, 1600, 1920, 800},  {导出分辨率模式::p1080, 4096, 2160, 1920, 1012},
        {导出分辨率模式::p1080, 1000, 1000, 1080, 1080}, {导出分辨率模式::原分辨率, 1001, 601, 1000, 600},
        {导出分辨率模式::原分辨率, 1, 1, 2, 2},           {导出分辨率模式::p2K, 480, 640, 1440, 1920},
        {导出分辨率模式::p1080, 480, 640, 1080, 1440},   {导出分辨率模式::原分辨率, 480, 640, 480, 640},
    };
    for (const auto& c : cases) {
        const auto size = 导出输出尺寸解析器::解析(c.mode, c.w, c.h);
        EXPECT_EQ(size, (导出尺寸{c.ow, c.oh})) << c.w << "x" << c.h;
    }
    // NaN makes every ordering comparison false, so a test for "zero or less" alone would let it
    // pass. Each pair has just one bad side.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (auto [w, h] : {std::pair{0.0, 100.0}, {100.0, -1.0}, {nan, 100.0}, {100.0, inf}})
        EXPECT_EQ(exportErrorOf([&] { 导出输出尺寸解析器::解析(导出分辨率模式::原分辨率, w, h); }), 导出错误::编码尺寸不支持);
}

// Sample i is at (first + i * step) / timescale seconds. With 60, 30000, 1001 and 300300 the
// values run 300300, 301301 and so on up to 359359.
std::vector<MediaTime> 等距(int n, int32_t timescale, int64_t step = 1, int64_t first = 0) {
    std::vector<MediaTime> v;
    for (int i = 0; i < n; ++i) v.emplace_back(first + i * step, timescale);
    return v;
}

std::vector<int64_t> 序号(const std::vector<导出固定帧率样本>& plan) {
    std::vector<int64_t> v;
    for (const auto& s : plan) v.push_back(s.源序号);
    return v;
}

TEST(ExportFixedRatePlan, PicksTheNearestSampleKeepingTheEarlierOnTies) {
    // 30 samples at 1/30 s planned at 25 fps.
    auto plan = 导出固定帧率转换器::计划(等距(30, 30), MediaTime(1, 1), 导出帧率模式::固定(25));
    // Output k falls at source position 1.2 * k: k = 2 gives 2.4 and picks 2, k = 3 gives 3.6 and
    // picks 4, so sample 3 is skipped.
    EXPECT_EQ(序号(plan), (std::vector<int64_t>{0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 22,
                                                 23, 24, 25, 26, 28, 29}));
    // Three samples at 1/30 s planned at 60 fps: every sample twice.
    plan = 导出固定帧率转换器::计划(等距(3, 30), MediaTime(1, 10), 导出帧率模式::固定(60));
    // The output at 1/60 s lies exactly between samples 0 and 1/30 s; the earlier one wins, which
    // gives the even pairs.
    EXPECT_EQ(序号(plan), (std::vector<int64_t>{0, 0, 1, 1, 2, 2}));
    for (size_t k = 0; k < plan.size(); ++k) EXPECT_EQ(plan[k].输出PTS, MediaTime(int64_t(k), 60));
    // Six samples at 1/60 s planned at 30 fps.
    plan = 导出固定帧率转换器::计划(等距(6, 60), MediaTime(1, 10), 导出帧率模式::固定(30));
    // The next output would be at 6/60 s, which is the end itself and so is left out.
    EXPECT_EQ(序号(plan), (std::vector<int64_t>{0, 2, 4}));
    // Output times count from the first sample, wherever the source starts.
    plan = 导出固定帧率转换器::计划(等距(60, 30000, 1001, 300300), MediaTime(300300 + 60 * 1001, 30000),
                                    导出帧率模式::固定(24000.0 / 1001.0));
    // Sixty source frames last 2.002 s, which holds 48 frames at 24000/1001. The last output, 47,
    // falls at source position 47 * 1.25 = 58.75 and picks sample 59.
    EXPECT_EQ(plan.size(), 48u);
    EXPECT_EQ(plan.front().输出PTS, MediaTime::zero());
    EXPECT_EQ(plan.back().输出PTS, MediaTime(47 * 1001, 24000));
    EXPECT_EQ(plan.back().源序号, 59);
}

TEST(ExportFixedRatePlan, RefusesUnsupportedRatesAndBadSampleLists) {
    EXPECT_EQ(导出固定帧率转换器::帧率有理数(导出帧率模式::固定(30000.0 / 1001.0)), (导出帧率有理数{30000, 1001}));
    EXPECT_EQ(导出固定帧率转换器::帧率有理数(导出帧率模式::固定(50)), (导出帧率有理数{50, 1}));
    EXPECT_EQ(exportErrorOf([] { 导出固定帧率转换器::帧率有理数(导出帧率模式::保持原帧率()); }), 导出错误::不支持帧率);
    // The decimal 29.97 is only about 0.00003 away from 30000/1001, which is accepted above, so
    // the match leaves very little room.
    EXPECT_EQ(exportErrorOf([] { 导出固定帧率转换器::帧率有理数(导出帧率模式::固定(29.97)); }), 导出错误::不支持帧率);

    // The rate defaults to a supported one, so the later calls fail on their samples or end time
    // alone.
    const auto 计划 = [](std::vector<MediaTime> times, MediaTime end, double fps = 30) {
        return exportErrorOf([&] { 导出固定帧率转换器::计划(times, end, 导出帧率模式::固定(fps)); });
    };
    EXPECT_EQ(计划({}, MediaTime(1, 1), 29.97), 导出错误::不支持帧率) << "the rate is checked first";
    EXPECT_EQ(计划({}, MediaTime(1, 1)), 导出错误::范围无效);
    // Times must strictly rise: this list repeats one, and the next goes back. After them come an
    // end equal to the only sample, which leaves no duration, and times that are not numeric.
    EXPECT_EQ(计划({MediaTime(0, 30), MediaTime(1, 30), MediaTime(1, 30)}, MediaTime(1, 1)), 导出错误::范围无效);
    EXPECT_EQ(计划({MediaTime(0, 30), MediaTime(2, 30), MediaTime(1, 30)}, MediaTime(1, 1)), 导出错误::范围无效);
    EXPECT_EQ(计划({MediaTime(0, 30)}, MediaTime(0, 30)), 导出错误::范围无效);
    EXPECT_EQ(计划({MediaTime(0, 30)}, MediaTime::invalid()), 导出错误::范围无效);
    EXPECT_EQ(计划({MediaTime::indefinite()}, MediaTime(1, 1)), 导出错误::范围无效);
    // The end is 101/600 s and the sample is at 100/600 s. That leaves 1/600 s, far less than one
    // output frame of 20/600 s, yet one frame must still come out, at time zero.
    const auto one = 导出固定帧率转换器::计划({MediaTime(5, 30)}, MediaTime(5 * 20 + 1, 600), 导出帧率模式::固定(30));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (导出固定帧率样本{0, MediaTime::zero()}));
}

}  // namespace
}  // namespace velmora
