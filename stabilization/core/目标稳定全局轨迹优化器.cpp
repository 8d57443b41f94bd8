/*
 * Smooths a whole track of transforms at once: the samples are split into components, each
 * component is solved as its own least-squares problem, and the solutions are put back together
 * into transforms. Data weights, anchor weights and difference rows are built once and shared
 * read-only by the component solves. The rows are flattened before solving, and that step also
 * checks the indices on which the unchecked matrix product relies. A solve alternates
 * conjugate-gradient steps with a re-weighting of samples that lie far from the curve.
 */
#include "stabilization/core/目标稳定全局轨迹优化器.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/core/parallel_for.h"

namespace velmora::目标稳定全局轨迹优化器 {

namespace {

// The rows in one contiguous form, so that a product streams through memory.
struct 扁平行 {
    std::vector<std::size_t> 起点{0};
    std::vector<std::size_t> 索引;
    std::vector<double> 系数;
    std::vector<double> 权重;
};

// Nothing when a row names an index outside [0, n).
std::optional<扁平行> 展平(const std::vector<约束行>& rows, std::size_t n) {
    扁平行 f;
    f.起点.reserve(rows.size() + 1);
    f.权重.reserve(rows.size());
    for (const auto& row : rows) {
        for (const auto& term : row.项数组) {
            // The sign is tested before the cast, since a negative index would become a huge
            // unsigned one. 乘积 does no range check and depends on this one.
            if (term.索引 < 0 || static_cast<uint64_t>(term.索引) >= n) return std::nullopt;
            f.索引.push_back(static_cast<std::size_t>(term.索引));
            f.系数.push_back(term.系数);
        }
        f.起点.push_back(f.索引.size());
        f.权重.push_back(row.权重);
    }
    return f;
}

// Applies the matrix row by row: v is the row's value at p, scattered back through the same
// coefficients. Coefficients -1 and 1 with weight 2 at p = (1, 4) give v = 3 and add -6 and 6. out
// must have the size of p and be a different vector, because p is still read after out is written.
void 乘积(const std::vector<double>& p, const std::vector<double>& w, const std::vector<double>& r, const 扁平行& rows,
          std::vector<double>& out) {
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) out[i] = (w[i] + r[i]) * p[i];
    const std::size_t* idx = rows.索引.data();
    const double* coef = rows.系数.data();
    for (std::size_t row = 0; row + 1 < rows.起点.size(); ++row) {
        const std::size_t b = rows.起点[row], e = rows.起点[row + 1];
        double v = 0;
        for (std::size_t k = b; k < e; ++k) v += coef[k] * p[idx[k]];
        const double wv = rows.权重[row] * v;
        for (std::size_t k = b; k < e; ++k) out[idx[k]] += wv * coef[k];
    }
}

double 点积(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

稳健求解结果 求解(const std::vector<double>& y, const std::vector<double>& q, const std::vector<double>& r,
                  const 扁平行& rows, const 参数& 参数值) {
    const std::size_t n = y.size();
    稳健求解结果 out{y, q};
    std::vector<double>& x = out.值;
    std::vector<double> w = q, b(n), res(n), dir(n), Md(n), absErr(n);
    for (int pass = 0; pass < 参数值.稳健轮数; ++pass) {
        // Stored before the solve, because w is overwritten at the end of the pass with weights
        // that, after the last pass, no solve has used.
        out.末轮权重 = w;
        for (std::size_t i = 0; i < n; ++i) b[i] = (w[i] + r[i]) * y[i];
        乘积(x, w, r, rows, Md);
        for (std::size_t i = 0; i < n; ++i) res[i] = b[i] - Md[i];
        double rho = 点积(res, res);
        if (std::isfinite(rho) && rho > 1e-20) {
            dir = res;
            for (int it = 0; it < 参数值.共轭梯度迭代数; ++it) {
                乘积(dir, w, r, rows, Md);
                const double den = 点积(dir, Md);
                if (!std::isfinite(den) || std::fabs(den) <= 1e-20) break;
                const double alpha = rho / den;
                for (std::size_t i = 0; i < n; ++i) {
                    x[i] += alpha * dir[i];
                    res[i] -= alpha * Md[i];
                }
                const double rho2 = 点积(res, res);
                if (!std::isfinite(rho2)) {
                    // The step is already in x when the residual turns out non-finite, so x falls
                    // back to the measurements.
                    x = y;
                    break;
                }
                // rho still belongs to the previous iteration, so the relative test compares two
                // successive residuals. The last test allows 1e-12 per sample, for example 6e-10
                // for 600 samples.
                if (rho2 <= std::max(rho * 1e-12, 1e-16) || rho2 <= static_cast<double>(std::max<std::size_t>(n, 1)) * 1e-12)
                    break;
                const double beta = rho2 / std::max(rho, 1e-20);
                for (std::size_t i = 0; i < n; ++i) dir[i] = res[i] + beta * dir[i];
                rho = rho2;
            }
        }
        for (std::size_t i = 0; i < n; ++i) absErr[i] = std::fabs(x[i] - y[i]);
        // The factor 1.4826 turns a median absolute error into a standard deviation for normally
        // distributed errors. A median of 0.01 gives sigma 0.014826 and c of about 0.0222, so a
        // sample 0.05 away keeps about 0.44 of its base weight. The lower limit on c stops a
        // near-perfect fit from treating tiny errors as outliers.
        const double sigma = 1.4826 * 中位数(absErr, 0);
        const double c = 1.5 * sigma >= 1e-4 && sigma >= 1e-6 ? 1.5 * sigma : 1e-4;
        for (std::size_t i = 0; i < n; ++i) {
            const double psi = absErr[i] > c ? c / std::max(absErr[i], 1e-12) : 1.0;
            // psi scales the base weight q and not the previous w, so a sample can regain its
            // weight in a later pass.
            w[i] = std::max(0.01, q[i] * psi);
        }
    }
    for (auto& v : x)
        if (!std::isfinite(v)) v = 0;
    return out;
}

}  // namespace

std::optional<参数> 预设参数(目标稳定防抖模式 模式) {
    if (模式 == 目标稳定防抖模式::专业) return 参数{0.0005, 2.0, 80, 30, 0.012, 3, 100};
    if (模式 == 目标稳定防抖模式::专业较强) return 参数{0.0008, 3.0, 120, 36, 0.018, 4, 120};
    return std::nullopt;
}

// Sorting brings equal indices together, so one sweep can sum each run. With terms written as
// index: coefficient, (1: -1, 2: 1) minus (0: -1, 1: 1) gives (0: 1, 1: -2, 2: 1).
std::vector<行项> 行差(const std::vector<行项>& 甲, const std::vector<行项>& 乙) {
    std::vector<行项> all;
    all.reserve(甲.size() + 乙.size());
    all.insert(all.end(), 甲.begin(), 甲.end());
    for (const auto& t : 乙) all.push_back({t.索引, -t.系数});
    std::stable_sort(all.begin(), all.end(), [](const 行项& l, const 行项& r) { return l.索引 < r.索引; });
    std::vector<行项> out;
    for (std::size_t i = 0; i < all.size();) {
        行项 sum = all[i];
        std::size_t j = i + 1;
        for (; j < all.size() && all[j].索引 == sum.索引; ++j) sum.系数 += all[j].系数;
        if (std::fabs(sum.系数) > 1e-12) out.push_back(sum);
        i = j;
    }
    return out;
}

double 中位数(std::vector<double> values, double 默认) {
    std::erase_if(values, [](double v) { return !std::isfinite(v); });
    if (values.empty()) return 默认;
    const std::size_t n = values.size(), mid = n / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    const double upper = values[mid];
    if (n % 2 == 1) return upper;
    // nth_element leaves the smaller half unsorted before mid, so its maximum is the other middle
    // value: 3, 1, 4, 2 has upper 3 and lower 2, which gives 2.5.
    const double lower = *std::max_element(values.begin(), values.begin() + mid);
    return (lower + upper) / 2;
}

std::vector<double> 法方程乘积(const std::vector<double>& p, const std::vector<double>& 基础,
                               const std::vector<double>& 锚点, const std::vector<约束行>& rows) {
    const std::size_t n = p.size();
    if (基础.size() != n || 锚点.size() != n) return {};
    const auto flat = 展平(rows, n);
    if (!flat) return {};
    std::vector<double> out(n);
    乘积(p, 基础, 锚点, *flat, out);
    return out;
}

稳健求解结果 稳健求解详情(const std::vector<double>& 观测, const std::vector<double>& 基础权重,
                          const std::vector<double>& 锚点权重, const std::vector<约束行>& 约束行数组,
                          const 参数& 参数值) {
    const std::size_t n = 观测.size();
    if (n < 2 || 基础权重.size() != n || 锚点权重.size() != n) return {观测, 基础权重};
    const auto flat = 展平(约束行数组, n);
    if (!flat) return {观测, 基础权重};
    return 求解(观测, 基础权重, 锚点权重, *flat, 参数值);
}

std::vector<double> 稳健求解(const std::vector<double>& 观测, const std::vector<double>& 基础权重,
                             const std::vector<double>& 锚点权重, const std::vector<约束行>& 约束行数组,
                             const 参数& 参数值) {
    return 稳健求解详情(观测, 基础权重, 锚点权重, 约束行数组, 参数值).值;
}

// Full confidence and coverage with residual 0 give 0.85 + 0.15 = 1; a residual of 3.5 lowers this
// to about 0.46. Unusable confidence or coverage counts as 0, while an unusable residual brings no
// penalty. The floor of 0.01 keeps each weight positive even for a sample that is both recovered
// and held.
std::vector<double> 数据权重(const std::vector<目标稳定轨迹样本>& 样本数组) {
    std::vector<double> q;
    q.reserve(样本数组.size());
    for (const auto& s : 样本数组) {
        const double k = std::isfinite(s.置信度) && s.置信度 > 0 ? 0.85 * std::min(s.置信度, 1.0) : 0.0;
        const double c = std::isfinite(s.覆盖率) ? std::clamp(s.覆盖率, 0.0, 1.0) : 0.0;
        const double e = std::isfinite(s.残差) && s.残差 >= 0 ? std::exp(-s.残差 / 3.5) : 1.0;
        const double base = e * k * std::sqrt(c) + 0.15;
        double w = std::isnan(base) ? 0.05 : std::max(base, 0.05);
        if (s.是否恢复) w *= 0.35;
        if (s.是否保持) w *= 0.05;
        q.push_back(std::max(w, 0.01));
    }
    return q;
}

std::vector<double> 锚点权重(const std::vector<目标稳定轨迹样本>& 样本数组, const 参数& 参数值) {
    const std::size_t n = 样本数组.size();
    std::vector<double> r(n, 0.0);
    if (n == 0) return r;
    // When no sample is initialized, the first one takes the strong anchor.
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (样本数组[i].是否初始化) {
            k = i;
            break;
        }
    }
    r[k] = 参数值.初始化锚点权重;
    if (n > 2) {
        const double tk = 样本数组[k].时间;
        double mark = tk - 5;
        for (std::size_t j = k; j-- > 0;) {
            if (样本数组[j].时间 <= mark) {
                r[j] = std::max(r[j], 参数值.周期锚点权重);
                mark -= 5;
            }
        }
        // The mark advances from its own last value and not from the sample that passed it, so
        // late samples do not shift the grid: with tk = 0, samples at 5.02 and 10.01 are both
        // anchored.
        mark = tk + 5;
        for (std::size_t j = k + 1; j < n; ++j) {
            if (样本数组[j].时间 >= mark) {
                r[j] = std::max(r[j], 参数值.周期锚点权重);
                mark += 5;
            }
        }
    }
    return r;
}

std::vector<约束行> 约束行数组(const std::vector<目标稳定轨迹样本>& 样本数组, const 参数& 参数值) {
    const std::size_t n = 样本数组.size();
    std::vector<double> steps;
    for (std::size_t i = 1; i < n; ++i) {
        const double dt = 样本数组[i].时间 - 样本数组[i - 1].时间;
        if (std::isfinite(dt) && dt > 1e-6) steps.push_back(dt);
    }
    // Scaling by the median step makes the rows independent of the frame rate: even spacing gives
    // coefficients -1 and 1, and a step twice as long gives -0.5 and 0.5.
    const double h = 中位数(std::move(steps), 1.0 / 60);

    std::vector<约束行> velocity;
    for (std::size_t i = 1; i < n; ++i) {
        double dt = 样本数组[i].时间 - 样本数组[i - 1].时间;
        if (std::isnan(dt)) dt = 1e-6;
        const double s = h / std::max(dt, 1e-6);
        velocity.push_back({{{static_cast<int64_t>(i - 1), -s}, {static_cast<int64_t>(i), s}}, 参数值.速度行权重});
    }
    std::vector<约束行> rows = velocity;
    if (velocity.size() >= 2) {
        for (std::size_t j = 1; j < velocity.size(); ++j)
            rows.push_back({行差(velocity[j].项数组, velocity[j - 1].项数组), 参数值.加速度行权重});
    }
    if (velocity.size() >= 3) {
        for (std::size_t j = 2; j < velocity.size(); ++j) {
            const auto later = 行差(velocity[j].项数组, velocity[j - 1].项数组);
            const auto earlier = 行差(velocity[j - 1].项数组, velocity[j - 2].项数组);
            rows.push_back({行差(later, earlier), 参数值.加加速度行权重});
        }
    }
    return rows;
}

std::vector<目标稳定轨迹样本> 优化(const std::vector<目标稳定轨迹样本>& 样本数组, 目标稳定防抖模式 模式, bool 平移稳定,
                                   bool 旋转稳定, bool 缩放稳定, bool 透视稳定, std::size_t 线程数) {
    const auto 参数值 = 预设参数(模式);
    const std::size_t n = 样本数组.size();
    if (!参数值 || n < 2) return 样本数组;

    // Measured components, one array per component; non-finite values become 0.
    std::vector<std::vector<double>> 观测(分量::数量, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        分量 c = 目标稳定轨迹平滑器::分解(样本数组[i].变换, {.归一需有限 = true, .尺度下限 = false});
        for (std::size_t k = 0; k < 分量::数量; ++k)
            if (!std::isfinite(c[k])) c[k] = 0;
        // The angle is made continuous with the stored value of the sample before it, so this loop
        // must run in sample order. Without it, a wrap by a full turn would be smoothed as if it
        // were real motion.
        if (i > 0) c.角度 = 目标稳定轨迹平滑器::展开角度(c.角度, 观测[2][i - 1]);
        for (std::size_t k = 0; k < 分量::数量; ++k) 观测[k][i] = c[k];
    }

    const auto q = 数据权重(样本数组);
    const auto r = 锚点权重(样本数组, *参数值);
    const auto flat = 展平(约束行数组(样本数组, *参数值), n);

    std::vector<std::vector<double>> 优化值(分量::数量);
    if (线程数 == 0) {
        const std::size_t hw = std::max<unsigned>(std::thread::hardware_concurrency(), 1);
        线程数 = n < 512 ? 1 : hw;
    }
    // Each task writes only its own, already allocated element of 优化值, so no lock is needed.
    parallelFor(
        分量::数量, [&](int64_t k) { 优化值[k] = 求解(观测[k], q, r, *flat, *参数值).值; }, static_cast<unsigned>(线程数));

    // A component whose switch is off keeps its measured value; indices 4 to 7 have no switch and
    // always take the solved one.
    const bool 用优化[分量::数量] = {平移稳定, 平移稳定, 旋转稳定, 缩放稳定, true, true, true, true, 透视稳定, 透视稳定};
    std::vector<目标稳定轨迹样本> out = 样本数组;
    bool 有前值 = false;
    分量 前值;
    for (std::size_t i = 0; i < n; ++i) {
        分量 c;
        for (std::size_t k = 0; k < 分量::数量; ++k) c[k] = 用优化[k] ? 优化值[k][i] : 观测[k][i];
        // A held sample repeats the last one that was not held. Held samples at the very start
        // have nothing to repeat and keep their own result.
        if (样本数组[i].是否保持 && 有前值) {
            c = 前值;
        } else if (!样本数组[i].是否保持) {
            前值 = c;
            有前值 = true;
        }
        out[i].变换 = 目标稳定轨迹平滑器::重组(c, true);
    }
    return out;
}

}  // namespace velmora::目标稳定全局轨迹优化器
