/*
 * Tests the optimizer that smooths a whole trajectory at once by weighted least squares. Data
 * weights and anchors pull the solution towards the measured samples, while velocity, acceleration
 * and jerk rows penalize uneven motion; repeated passes lower the weight of samples that fit
 * badly. The tests check the building blocks with small numbers, compare the solver with a dense
 * reference, and run the full optimization on a synthetic shaky path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "stabilization/core/目标稳定全局轨迹优化器.h"
#include "stabilization_test_support.h"

using namespace velmora;
using namespace velmora::目标稳定全局轨迹优化器;
using velmora::test::样本;

namespace {

// 30 s at 30 fps: a slow pan with hand tremor, a small roll, and one frame that jumps 60 px.
std::vector<目标稳定轨迹样本> 抖动路径(std::size_t n = 900, std::size_t outlier = 450) {
    // The fixed seed makes every run with the same standard library use the same path, so the
    // thresholds below do not flicker.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 3);
    std::vector<目标稳定轨迹样本> v;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i / 30.0;
        double tx = 20 * t + noise(rng), ty = 5 * std::sin(0.3 * t) + noise(rng);
        if (i == outlier) tx += 60;
        v.push_back(样本(t, test::相似(1 + 0.002 * noise(rng), 0.002 * noise(rng), tx, ty)));
    }
    // Marks the first sample as the initialization, which carries the strong anchor.
    v[0].是否初始化 = true;
    return v;
}

// Jerk here is the third difference per frame, not divided by time, with x and y combined as a
// length. At least four samples are needed, otherwise there is no value to pick.
double 第95百分位跃度(const std::vector<目标稳定轨迹样本>& v) {
    std::vector<double> jerk;
    for (std::size_t i = 3; i < v.size(); ++i) {
        const auto d3 = [&](auto get) {
            return get(v[i]) - 3 * get(v[i - 1]) + 3 * get(v[i - 2]) - get(v[i - 3]);
        };
        jerk.push_back(std::hypot(d3([](const auto& s) { return s.变换.tx; }), d3([](const auto& s) { return s.变换.ty; })));
    }
    std::sort(jerk.begin(), jerk.end());
    return jerk[static_cast<std::size_t>((jerk.size() - 1) * 0.95)];
}

// The robust solve with a dense normal-equation matrix and a direct solve instead of conjugate gradients.
std::vector<double> 稠密稳健求解(const std::vector<double>& y, const std::vector<double>& q, const std::vector<double>& r,
                                 const std::vector<约束行>& rows, const 参数& p) {
    const std::size_t n = y.size();
    std::vector<double> x = y, w = q;
    if (n == 0 || n > 1000) return x;  // a small reference only
    for (int pass = 0; pass < p.稳健轮数; ++pass) {
        // Normal equations with the right-hand side as an extra last column. Data and anchor
        // weights go on the diagonal, and each row adds its weight times the products of its
        // coefficients.
        std::vector<std::vector<double>> A(n, std::vector<double>(n + 1, 0));
        for (std::size_t i = 0; i < n; ++i) {
            A[i][i] = w[i] + r[i];
            A[i][n] = (w[i] + r[i]) * y[i];
        }
        for (const auto& row : rows)
            for (const auto& a : row.项数组)
                for (const auto& b : row.项数组) A[a.索引][b.索引] += row.权重 * a.系数 * b.系数;
        // Gauss-Jordan elimination. The largest pivot in the column is swapped up first, and
        // clearing above as well as below the diagonal leaves each unknown as one division.
        for (std::size_t c = 0; c < n; ++c) {
            std::size_t piv = c;
            for (std::size_t k = c + 1; k < n; ++k)
                if (std::fabs(A[k][c]) > std::fabs(A[piv][c])) piv = k;
            std::swap(A[c], A[piv]);
            for (std::size_t k = 0; k < n; ++k) {
                if (k == c) continue;
                const double f = A[k][c] / A[c][c];
                for (std::size_t m = c; m <= n; ++m) A[k][m] -= f * A[c][m];
            }
        }
        for (std::size_t i = 0; i < n; ++i) x[i] = A[i][n] / A[i][i];
        std::vector<double> e(n);
        for (std::size_t i = 0; i < n; ++i) e[i] = std::fabs(x[i] - y[i]);
        // The factor 1.4826 turns a median absolute residual into a standard deviation for
        // normally distributed noise, so one large outlier hardly moves the threshold. The
        // threshold never drops below 1e-4.
        const double sigma = 1.4826 * 中位数(e, 0);
        const double c = 1.5 * sigma >= 1e-4 && sigma >= 1e-6 ? 1.5 * sigma : 1e-4;
        // Starts again from the original q on each pass, so reductions do not pile up. With c = 3,
        // a residual of 60 cuts the weight to a twentieth; 0.01 is the floor. Anchor weights are
        // not reduced.
        for (std::size_t i = 0; i < n; ++i) w[i] = std::max(0.01, q[i] * (e[i] > c ? c / e[i] : 1.0));
    }
    return x;
}

}  // namespace

TEST(GlobalOptimizer, OnlyTheProfessionalPresetsOptimize) {
    const auto v = 抖动路径(20, 10);
    // These modes must return the input untouched, as must a single sample, which has no motion to
    // smooth.
    for (auto m : {目标稳定防抖模式::关闭, 目标稳定防抖模式::轻度, 目标稳定防抖模式::较强})
        EXPECT_EQ(优化(v, m, true, true, true, false), v);
    const std::vector one(v.begin(), v.begin() + 1);
    EXPECT_EQ(优化(one, 目标稳定防抖模式::专业, true, true, true, false), one);
}

TEST(GlobalOptimizer, NoisyPathLosesItsJerkAndTheOutlierItsWeight) {
    const auto v = 抖动路径();
    const auto out = 优化(v, 目标稳定防抖模式::专业较强, true, true, true, false);
    const double before = 第95百分位跃度(v), after = 第95百分位跃度(out);
    EXPECT_GE(before / after, 10) << before << " -> " << after;

    const auto p = *预设参数(目标稳定防抖模式::专业较强);
    std::vector<double> tx;
    for (const auto& s : v) tx.push_back(s.变换.tx);
    const auto q = 数据权重(v);
    const auto detail = 稳健求解详情(tx, q, 锚点权重(v, p), 约束行数组(v, p), p);
    EXPECT_LT(detail.末轮权重[450], q[450]);
    EXPECT_GE(detail.末轮权重[450], 0.01);
    // A sample that fits well keeps its exact starting weight.
    EXPECT_EQ(detail.末轮权重[100], q[100]);
    // The optimized path ignores most of the 60 px jump.
    EXPECT_LT(std::fabs(out[450].变换.tx - (20 * 15.0)), 10);
}

TEST(GlobalOptimizer, RobustSolveMatchesADenseSolve) {
    auto v = 抖动路径(40, 20);
    v[7].时间 += 0.01;  // one irregular step
    v[12].置信度 = 0.4;
    v[30].是否恢复 = true;
    for (auto mode : {目标稳定防抖模式::专业, 目标稳定防抖模式::专业较强}) {
        const auto p = *预设参数(mode);
        const auto q = 数据权重(v), r = 锚点权重(v, p);
        const auto rows = 约束行数组(v, p);
        // The unary plus turns both lambdas into plain function pointers, so they share one type
        // and fit in the same list.
        for (auto get : {+[](const 目标稳定轨迹样本& s) { return s.变换.tx; },
                         +[](const 目标稳定轨迹样本& s) { return s.变换.ty; }}) {
            std::vector<double> y;
            for (const auto& s : v) y.push_back(get(s));
            const auto cg = 稳健求解(y, q, r, rows, p);
            const auto dense = 稠密稳健求解(y, q, r, rows, p);
            for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(cg[i], dense[i], 1e-6) << i;
        }
    }
}

TEST(GlobalOptimizer, ResultDoesNotDependOnTheThreadCount) {
    // Compares one thread, ten threads and the default; exact equality rules out any sum whose
    // order depends on how work is split.
    const auto v = 抖动路径(3000, 1500);
    const auto one = 优化(v, 目标稳定防抖模式::专业较强, true, true, true, true, 1);
    const auto many = 优化(v, 目标稳定防抖模式::专业较强, true, true, true, true, 10);
    const auto automatic = 优化(v, 目标稳定防抖模式::专业较强, true, true, true, true);
    ASSERT_EQ(one.size(), many.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(one[i], many[i]) << i;  // bit for bit
        ASSERT_EQ(one[i], automatic[i]) << i;
    }
}

TEST(GlobalOptimizer, RowsAnchorsAndWeights) {
    const auto p = *预设参数(目标稳定防抖模式::专业);
    // Steps 0.125, 0.25, 0.125, 0: reference step 0.125; the long step halves its velocity
    // coefficient and the zero step counts as 1e-6 s.
    std::vector v{样本(0, {}), 样本(0.125, {}), 样本(0.375, {}), 样本(0.5, {}), 样本(0.5, {})};
    const auto rows = 约束行数组(v, p);
    // Five samples give four velocity, three acceleration and two jerk rows, stored in that order.
    ASSERT_EQ(rows.size(), 4u + 3u + 2u);
    // Coefficient 0.125 / 0.25 = 0.5 for the long step.
    EXPECT_EQ(rows[1].项数组, (std::vector<行项>{{1, -0.5}, {2, 0.5}}));
    EXPECT_EQ(rows[3].项数组, (std::vector<行项>{{3, -0.125 / 1e-6}, {4, 0.125 / 1e-6}}));
    EXPECT_EQ(rows[0].权重, 0.0005);
    // The difference of the first two velocity rows, {-0.5, 0.5} on samples 1 and 2 minus {-1, 1}
    // on samples 0 and 1: sample 1 gets -0.5 - 1 = -1.5.
    EXPECT_EQ(rows[4].项数组, (std::vector<行项>{{0, 1}, {1, -1.5}, {2, 0.5}}));
    EXPECT_EQ(rows[4].权重, 2.0);
    EXPECT_EQ(rows[7].权重, 80);

    // Two samples: one velocity row only.
    EXPECT_EQ(约束行数组({样本(0, {}), 样本(1, {})}, p).size(), 1u);

    // Periodic anchors step 5 s per anchored sample, across a gap.
    std::vector a{样本(0, {}), 样本(12, {}), 样本(13, {})};
    a[0].是否初始化 = true;
    // The next anchor is due at 5 s, so the sample at 12 takes it. The due time then moves only to
    // 10, so the sample at 13 is anchored too.
    EXPECT_EQ(锚点权重(a, p), (std::vector<double>{30, 0.012, 0.012}));
    // Without an initialization sample the first one carries the anchor.
    a[0].是否初始化 = false;
    EXPECT_EQ(锚点权重(a, p)[0], 30);
    EXPECT_EQ(锚点权重({样本(0, {}), 样本(12, {})}, p), (std::vector<double>{30, 0}));

    目标稳定轨迹样本 s = 样本(0, {});
    s.置信度 = 1, s.覆盖率 = 1, s.残差 = 0;
    EXPECT_DOUBLE_EQ(数据权重({s})[0], 1.0);
    s.是否恢复 = true;
    EXPECT_DOUBLE_EQ(数据权重({s})[0], 0.35);
    s.是否保持 = true;
    // The reductions multiply: 0.35 for recovery times 0.05 for a held sample is 0.0175. A NaN
    // confidence ends at the floor of 0.01.
    EXPECT_DOUBLE_EQ(数据权重({s})[0], 0.0175);
    s.置信度 = std::nan("");
    s.是否恢复 = false;
    EXPECT_DOUBLE_EQ(数据权重({s})[0], 0.01);
}

TEST(GlobalOptimizer, RowDifferenceAndMedian) {
    // The result is ordered by index, and terms that cancel to zero, as index 0 does, are dropped.
    EXPECT_EQ(行差({{2, 1}, {0, 1}}, {{0, 1}, {1, 2}, {2, 1e-13}}), (std::vector<行项>{{1, -2}, {2, 1 - 1e-13}}));
    // NaN entries are ignored, an even count averages the middle two, and the second argument is
    // returned when nothing is left.
    EXPECT_EQ(中位数({3, std::nan(""), 1, 2}, -1), 2);
    EXPECT_EQ(中位数({4, 1, 3, 2}, -1), 2.5);
    EXPECT_EQ(中位数({std::nan("")}, -1), -1);
    // The diagonal part gives 1 * 1 = 1 and 2 * 2 = 4. The row sees 2 - 1 = 1, weighted 2, so it
    // adds -2 and +2, making -1 and 6.
    EXPECT_EQ(法方程乘积({1, 2}, {1, 1}, {0, 1}, {{{{0, -1}, {1, 1}}, 2}}), (std::vector<double>{-1, 6}));
    // Rows naming a sample that does not exist are refused rather than read out of bounds.
    EXPECT_EQ(稳健求解({1, 2}, {1, 1}, {0, 0}, {{{{0, -1}, {5, 1}}, 2}}, *预设参数(目标稳定防抖模式::专业)),
              (std::vector<double>{1, 2}));
}

TEST(GlobalOptimizer, HeldSamplesAndSwitchedOffComponents) {
    auto v = 抖动路径(60, 30);
    v[20].是否保持 = v[21].是否保持 = true;
    const auto out = 优化(v, 目标稳定防抖模式::专业, false, true, true, false);
    // Held samples repeat the optimized transform of the last sample before them that was not
    // held.
    EXPECT_EQ(out[20].变换, out[19].变换);
    EXPECT_EQ(out[21].变换, out[19].变换);
    // Translation off: the measured translation comes back for every non-held sample.
    for (std::size_t i : {0u, 5u, 30u, 59u}) {
        EXPECT_NEAR(out[i].变换.tx, v[i].变换.tx, 1e-9) << i;
        EXPECT_NEAR(out[i].变换.ty, v[i].变换.ty, 1e-9) << i;
    }
    EXPECT_EQ(out[0].变换.m33, 1);
}
