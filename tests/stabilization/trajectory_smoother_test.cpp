#include <gtest/gtest.h>

#include <cmath>

#include "stabilization/core/目标稳定轨迹平滑器.h"
#include "stabilization_test_support.h"

using namespace velmora;
using namespace velmora::目标稳定轨迹平滑器;
using velmora::test::样本;

namespace {

std::vector<目标稳定轨迹样本> 平移序列(const std::vector<double>& times, const std::vector<double>& tx) {
    std::vector<目标稳定轨迹样本> v;
    for (std::size_t i = 0; i < times.size(); ++i) v.push_back(样本(times[i], test::平移变换(tx[i], 0)));
    return v;
}

std::vector<目标稳定轨迹样本> 默认平滑(const std::vector<目标稳定轨迹样本>& v, 目标稳定防抖模式 m) {
    return 平滑(v, m, true, true, true, false);
}

}  // namespace

TEST(ComponentDecomposition, RecomposingReturnsTheTransformOverM33) {
    const 目标稳定仿射变换 m{2.2, 0.3, -0.1, 1.8, 40, -12, 1e-4, 2e-4, 2};
    const auto r = 重组(分解(m));
    EXPECT_TRUE(test::同一映射(r, m, 1e-12));
    EXPECT_EQ(r.m33, 1);
    // A zero scale stays finite through the floor.
    const 目标稳定仿射变换 flat{0, 0, 0, 0, 1, 1, 0, 0, 1};
    EXPECT_TRUE(std::isfinite(分解(flat).对数尺度));
}

TEST(TrajectorySmoother, OffAndSingleSamplesComeBackUntouched) {
    const 目标稳定仿射变换 m{2, 0, 0, 2, 10, 0, 0, 0, 2};
    const std::vector one{样本(0, m)};
    EXPECT_EQ(默认平滑(one, 目标稳定防抖模式::标准), one);
    const std::vector two{样本(0, m), 样本(0.03, m)};
    EXPECT_EQ(默认平滑(two, 目标稳定防抖模式::关闭), two);
    // The global presets have no windows here; they must not collapse the run.
    const std::vector moving{样本(0, test::平移变换(0, 0)), 样本(0.03, test::平移变换(9, 0))};
    EXPECT_EQ(默认平滑(moving, 目标稳定防抖模式::专业), moving);
    EXPECT_EQ(默认平滑(moving, 目标稳定防抖模式::专业较强), moving);
    // A run of one sample (its neighbour is in another piece) is only normalized.
    const std::vector split{样本(0, m, 0), 样本(0.03, m, 1)};
    const auto out = 默认平滑(split, 目标稳定防抖模式::标准);
    EXPECT_EQ(out[0].变换.m33, 1);
    EXPECT_TRUE(test::同一映射(out[0].变换, m, 1e-12));
}

TEST(TrajectorySmoother, TentKernelWeighsActualTimeDistances) {
    // 轻度: translation half-width 0.06 s. The sample 0.06 s away gets weight 0.
    auto v = 平移序列({0, 0.03, 0.06}, {0, 3, 6});
    auto out = 默认平滑(v, 目标稳定防抖模式::轻度);
    EXPECT_NEAR(out[0].变换.tx, 1, 1e-12);  // (1*0 + 0.5*3) / 1.5
    EXPECT_NEAR(out[1].变换.tx, 3, 1e-12);
    EXPECT_NEAR(out[2].变换.tx, 5, 1e-12);
    // Irregular spacing: weights follow times, not indices.
    v = 平移序列({0, 0.015, 0.045}, {0, 4, 8});
    out = 默认平滑(v, 目标稳定防抖模式::轻度);
    const double w1 = 1 - 0.015 / 0.06, w2 = 1 - 0.045 / 0.06;
    EXPECT_NEAR(out[0].变换.tx, (w1 * 4 + w2 * 8) / (1 + w1 + w2), 1e-12);
}

TEST(TrajectorySmoother, RunsEndAtInvalidSamplesAndPieceChanges) {
    auto v = 平移序列({0, 0.01, 0.02, 0.03, 0.04, 0.05}, {0, 0, 0, 100, 100, 100});
    v[3].是否有效 = false;
    v[3].变换.m33 = 2;  // an invalid sample must not even be normalized
    auto out = 默认平滑(v, 目标稳定防抖模式::较强);
    EXPECT_EQ(out[2].变换.tx, 0);
    EXPECT_EQ(out[4].变换.tx, 100);
    EXPECT_EQ(out[3], v[3]);

    v = 平移序列({0, 0.01, 0.02, 0.03}, {0, 0, 50, 50});
    v[2].分段编号 = v[3].分段编号 = 1;
    out = 默认平滑(v, 目标稳定防抖模式::较强);
    EXPECT_EQ(out[1].变换.tx, 0);
    EXPECT_EQ(out[2].变换.tx, 50);
}

TEST(TrajectorySmoother, AnglesAreUnwrappedAlongTheRun) {
    std::vector v{样本(0, test::相似(1, 3.1, 0, 0)), 样本(0.01, test::相似(1, -3.1, 0, 0))};
    const auto out = 默认平滑(v, 目标稳定防抖模式::标准);
    // Averaged as 3.1 and 2*pi - 3.1, i.e. near pi, never towards 0.
    for (const auto& s : out) EXPECT_GT(std::fabs(test::角度(s.变换)), 3.0);
}

TEST(TrajectorySmoother, HeldAndInitializationSamples) {
    auto v = 平移序列({0, 0.01, 0.02, 0.03, 0.04}, {0, 10, 20, 90, 40});
    v[3].是否保持 = true;
    v[0].是否初始化 = true;
    const auto out = 默认平滑(v, 目标稳定防抖模式::标准);
    EXPECT_EQ(out[0].变换.tx, 0);                // the initialization sample keeps its own
    EXPECT_GT(out[1].变换.tx, 10);               // ...but enters its neighbours' means
    EXPECT_EQ(out[3].变换, out[2].变换);          // a hold repeats the last non-held output
    EXPECT_EQ(out[3].是否保持, true);

    // Held at the very start of a run: its own transform.
    auto w = 平移序列({0, 0.01, 0.02}, {7, 10, 20});
    w[0].是否保持 = true;
    EXPECT_EQ(默认平滑(w, 目标稳定防抖模式::标准)[0].变换.tx, 7);
}

TEST(TrajectorySmoother, ResidualsAreSmoothedEvenWithEverySwitchOff) {
    auto v = 平移序列({0, 0.01, 0.02}, {0, 30, 0});
    v[1].变换.c = 0.3;  // shear
    const auto out = 平滑(v, 目标稳定防抖模式::标准, false, false, false, false);
    EXPECT_EQ(out[1].变换.tx, 30);
    EXPECT_LT(out[1].变换.c, 0.3);
    EXPECT_GT(out[0].变换.c, 0);
}
