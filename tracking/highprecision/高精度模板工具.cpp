// The gray templates of the high-precision tracker: cutting them, comparing
// them with a box (whole, by parts and cells, on the target's samples), the
// local template search, and telling a template's target from the
// background a drawn box holds.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "tracking/highprecision/灰度采样器.h"
#include "tracking/highprecision/高精度跟踪工具.h"

namespace velmora {

using 高精度跟踪采样::采样器;

// --- Templates -------------------------------------------------------------------

namespace {

// n x n samples at the points `at(column fraction, row fraction)` (the
// fractions are the cell centres, (k + 0.5) / n), row-major; a sample outside
// the frame is marked so (值 0, 在内 false).
struct 网格采样 {
    std::vector<double> 值;
    std::vector<bool> 在内;
    size_t 在内数 = 0;
};

template <class At>
网格采样 采样网格(const 采样器& s, int64_t n, At at) {
    网格采样 out;
    out.值.reserve(size_t(n * n));
    out.在内.reserve(size_t(n * n));
    for (int64_t i = 0; i < n; ++i) {
        const double v = (double(i) + 0.5) / double(n);
        for (int64_t j = 0; j < n; ++j) {
            const cv::Point2d p = at((double(j) + 0.5) / double(n), v);
            const bool inside = s.可采样(p.x, p.y);
            out.值.push_back(inside ? s.值(p.x, p.y) : 0.0);
            out.在内.push_back(inside);
            out.在内数 += inside;
        }
    }
    return out;
}

// Every sample, or none when one falls outside the frame.
std::optional<std::vector<double>> 全部在内(网格采样 g) {
    if (g.在内数 != g.值.size()) return std::nullopt;
    return std::move(g.值);
}

网格采样 网格于(const 采样器& s, int64_t n, const cv::Rect2d& r) {
    return 采样网格(s, n, [&r](double u, double v) { return cv::Point2d(r.x + u * r.width, r.y + v * r.height); });
}

网格采样 网格于(const 采样器& s, int64_t n, const 转动框& b) {
    const double c = std::cos(b.弧度), sn = std::sin(b.弧度);
    return 采样网格(s, n, [&](double u, double v) {
        const double x = (u - 0.5) * b.尺寸.width, y = (v - 0.5) * b.尺寸.height;
        return cv::Point2d(b.中心.x + c * x - sn * y, b.中心.y + sn * x + c * y);
    });
}

std::optional<std::vector<double>> 采样区域(const 采样器& s, int64_t n, const cv::Rect2d& r) {
    return 全部在内(网格于(s, n, r));
}

std::optional<std::vector<double>> 采样区域(const 采样器& s, int64_t n, const 转动框& b) {
    return 全部在内(网格于(s, n, b));
}

bool 可作模板区域(const 转动框& b) {
    return b.尺寸.width >= 2 && b.尺寸.height >= 2 && std::isfinite(b.尺寸.width) && std::isfinite(b.尺寸.height) &&
           std::isfinite(b.弧度);
}

// Zero-mean normalized cross-correlation of a and b over the places `use`
// allows (all of them without a mask).
double 相关(const std::vector<double>& a, const std::vector<double>& b, const std::vector<bool>* use = nullptr) {
    if (a.size() != b.size() || a.empty() || (use && use->size() != a.size())) return 0;
    auto used = [&](size_t k) { return !use || (*use)[k]; };
    double ma = 0, mb = 0;
    size_t m = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        if (!used(k)) continue;
        ma += a[k];
        mb += b[k];
        ++m;
    }
    if (m == 0) return 0;
    ma /= double(m);
    mb /= double(m);
    double cov = 0, va = 0, vb = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        if (!used(k)) continue;
        const double da = a[k] - ma, db = b[k] - mb;
        cov += da * db;
        va += da * da;
        vb += db * db;
    }
    if (!(va > 1e-9 && vb > 1e-9)) return 0;
    return std::clamp(cov / std::sqrt(va * vb), -1.0, 1.0);
}

double 相似度于(const 采样器& s, const 灰度模板& t, const cv::Rect2d& r) {
    const cv::Rect2d g = 标准化矩形(r);
    if (!(g.width >= 2 && g.height >= 2)) return 0;
    const auto samples = 采样区域(s, std::max<int64_t>(4, t.尺寸), g);
    return samples ? 相关(t.像素, *samples) : 0;
}

// The samples of cell c (row by row) of a C x C division of an n x n grid,
// each by its index.
template <class F>
void 单元各样本(int64_t n, int64_t C, int64_t c, F f) {
    const int64_t ci = c / C, cj = c % C;
    for (int64_t i = ci * n / C; i < (ci + 1) * n / C; ++i)
        for (int64_t j = cj * n / C; j < (cj + 1) * n / C; ++j) f(size_t(i * n + j));
}

double 标准差(const std::vector<double>& x) {
    if (x.empty()) return 0;
    double mean = 0, var = 0;
    for (double v : x) mean += v;
    mean /= double(x.size());
    for (double v : x) var += (v - mean) * (v - mean);
    return std::sqrt(var / double(x.size()));
}

// The turned box's grid once for both templates (they share their size in
// the tracker; a template of another size gets its own grid).
struct 转动框比较 {
    const 采样器& s;
    const 转动框& b;
    cv::Point2d 位移;  // the target's move over the exposure, px
    const std::vector<bool>* 目标样本;  // none: every sample holds the target
    std::optional<网格采样> grid;
    std::vector<bool> compared;  // the samples the scores use
    int64_t n = 0;

    const 网格采样& 网格(int64_t size) {
        if (!grid || n != size) {
            grid = 网格于(s, size, b);
            n = size;
            // A target moving during the exposure is smeared along its move:
            // near its leading and trailing edges each sample mixes the
            // target with whatever lay behind it then, which a fast target
            // with little contrast of its own lets outweigh the rest. Those
            // samples are left out where enough of the box stays (the
            // template's own samples there mix in another background).
            const double c = std::cos(b.弧度), sn = std::sin(b.弧度);
            const double du = std::abs(c * 位移.x + sn * 位移.y) / b.尺寸.width;
            const double dv = std::abs(-sn * 位移.x + c * 位移.y) / b.尺寸.height;
            compared = grid->在内;
            size_t kept = 0;
            if (std::isfinite(du) && std::isfinite(dv)) {
                for (int64_t i = 0; i < size; ++i) {
                    const double v = (double(i) + 0.5) / double(size);
                    for (int64_t j = 0; j < size; ++j) {
                        const double u = (double(j) + 0.5) / double(size);
                        const size_t k = size_t(i * size + j);
                        compared[k] = compared[k] && u >= du / 2 && u <= 1 - du / 2 && v >= dv / 2 &&
                                      v <= 1 - dv / 2;
                        kept += compared[k];
                    }
                }
            }
            if (2 * kept < grid->在内数) compared = grid->在内;
            if (目标样本 && 目标样本->size() == compared.size())
                for (size_t k = 0; k < compared.size(); ++k) compared[k] = compared[k] && (*目标样本)[k];
        }
        return *grid;
    }
    // The zero-mean correlation over the compared samples. Where part of
    // the template is background, the cells along the target's edges hold
    // slivers of it too, which no cell of 目标样本 tells apart: as the target
    // moves on, the background behind such an edge can turn its contrast
    // over, and where that edge has the strongest contrast of the box it
    // outweighs all the rest, so that the score falls as if the box had
    // lost the target. Such a score is the higher of that and the same
    // without the fifth of the textured cells (8 x 8 of them) that resemble
    // the template least. A box off the target, or over a target under a
    // cover, differs in most cells, and leaving out a fifth does not raise
    // its score.
    double 分数(const 灰度模板& t) {
        if (!可作模板区域(b)) return 0;
        const int64_t size = std::max<int64_t>(4, t.尺寸);
        const auto& g = 网格(size);
        if (double(g.在内数) < 模板验证器::最低画面内比例 * double(g.值.size())) return 0;
        const double all = 相关(t.像素, g.值, &compared);
        if (!目标样本 || t.像素.size() != g.值.size()) return all;
        constexpr int64_t kCells = 8;
        std::vector<std::pair<double, int64_t>> cells;  // each textured cell's correlation, and the cell
        for (int64_t c = 0; c < kCells * kCells; ++c) {
            std::vector<double> a, v;
            bool whole = true;
            单元各样本(size, kCells, c, [&](size_t k) {
                whole = whole && compared[k];
                a.push_back(t.像素[k]);
                v.push_back(g.值[k]);
            });
            if (!whole || a.size() < 4 || !(标准差(a) > 2)) continue;
            cells.emplace_back(相关(a, v), c);
        }
        if (cells.size() < 8) return all;
        std::sort(cells.begin(), cells.end());
        std::vector<bool> use = compared;
        for (size_t c = 0; c < cells.size() / 5; ++c)
            单元各样本(size, kCells, cells[c].second, [&](size_t k) { use[k] = false; });
        return std::max(all, 相关(t.像素, g.值, &use));
    }
    double 画面内比例() {
        if (!可作模板区域(b)) return 0;
        const auto& g = 网格(n > 0 ? n : 4);
        return g.值.empty() ? 0 : double(g.在内数) / double(g.值.size());
    }
    // The share of the template's textured parts (4 x 4 blocks, those with
    // at least half their samples inside the picture) that still resemble
    // the box: a target half covered can keep a fair score over the whole
    // box, but not its parts under the cover. 1 when fewer than four parts
    // can tell.
    double 相符块比例(const 灰度模板& t) {
        if (!可作模板区域(b)) return 0;
        const int64_t size = std::max<int64_t>(4, t.尺寸);
        const auto& g = 网格(size);
        if (t.像素.size() != g.值.size()) return 0;
        constexpr int64_t kBlocks = 4;
        int64_t telling = 0, alike = 0;
        for (int64_t bi = 0; bi < kBlocks; ++bi) {
            for (int64_t bj = 0; bj < kBlocks; ++bj) {
                std::vector<double> a, v;
                int64_t all = 0;
                for (int64_t i = bi * size / kBlocks; i < (bi + 1) * size / kBlocks; ++i) {
                    for (int64_t j = bj * size / kBlocks; j < (bj + 1) * size / kBlocks; ++j) {
                        const size_t k = size_t(i * size + j);
                        ++all;
                        if (!compared[k]) continue;
                        a.push_back(t.像素[k]);
                        v.push_back(g.值[k]);
                    }
                }
                if (2 * int64_t(a.size()) < all) continue;
                double mean = 0, var = 0;
                for (double x : a) mean += x;
                mean /= double(a.size());
                for (double x : a) var += (x - mean) * (x - mean);
                if (!(var / double(a.size()) >= 16)) continue;  // a flat part tells nothing
                ++telling;
                alike += 相关(a, v) >= 0.5;
            }
        }
        return telling < 4 ? 1.0 : double(alike) / double(telling);
    }
    // The share of the template's textured cells (8 x 8 of them, those whose
    // samples are all compared) where the box is flat: a flat card over most
    // of the target. The parts above are too coarse for it, since a part
    // only partly under the card still resembles the target. Nothing when
    // fewer than eight cells can tell.
    std::optional<double> 平坦块比例(const 灰度模板& t, double gain) {
        if (!可作模板区域(b)) return std::nullopt;
        const int64_t size = std::max<int64_t>(4, t.尺寸);
        const auto& g = 网格(size);
        if (t.像素.size() != g.值.size()) return std::nullopt;
        constexpr int64_t kCells = 8;
        const auto deviation = [](const std::vector<double>& x) {
            double mean = 0, var = 0;
            for (double v : x) mean += v;
            mean /= double(x.size());
            for (double v : x) var += (v - mean) * (v - mean);
            return std::sqrt(var / double(x.size()));
        };
        int64_t textured = 0, flat = 0;
        for (int64_t ci = 0; ci < kCells; ++ci) {
            for (int64_t cj = 0; cj < kCells; ++cj) {
                std::vector<double> a, v;
                bool whole = true;
                for (int64_t i = ci * size / kCells; i < (ci + 1) * size / kCells && whole; ++i) {
                    for (int64_t j = cj * size / kCells; j < (cj + 1) * size / kCells; ++j) {
                        const size_t k = size_t(i * size + j);
                        if (!compared[k]) {
                            whole = false;
                            break;
                        }
                        a.push_back(t.像素[k]);
                        v.push_back(g.值[k]);
                    }
                }
                if (!whole || a.size() < 4) continue;
                // The production tracker's flatness bound (a deviation of 2
                // grey levels); a flat cell must also have lost most of the
                // template's contrast there, which blur alone does not take.
                const double td = deviation(a);
                if (!(td > 2)) continue;
                ++textured;
                const double vd = deviation(v) / gain;
                flat += !(vd > 2) && vd < td / 2;
            }
        }
        if (textured < 8) return std::nullopt;
        return double(flat) / double(textured);
    }
};

}  // namespace

std::optional<灰度模板> 灰度模板::提取(const 跟踪工作帧& 工作帧, int64_t 尺寸, const cv::Rect2d& 区域) {
    const cv::Rect2d g = 标准化矩形(区域);
    if (!(g.width >= 2 && g.height >= 2)) return std::nullopt;
    const int64_t n = std::max<int64_t>(4, 尺寸);
    auto samples = 采样区域(采样器(工作帧), n, g);
    if (!samples) return std::nullopt;
    return 灰度模板{n, std::move(*samples)};
}

std::optional<灰度模板> 灰度模板::提取(const 跟踪工作帧& 工作帧, int64_t 尺寸, const 转动框& 区域) {
    if (!可作模板区域(区域)) return std::nullopt;
    const int64_t n = std::max<int64_t>(4, 尺寸);
    auto samples = 采样区域(采样器(工作帧), n, 区域);
    if (!samples) return std::nullopt;
    return 灰度模板{n, std::move(*samples)};
}

灰度模板 灰度模板::混合更新(const 灰度模板& 新模板, double 新模板权重) const {
    if (新模板.尺寸 != 尺寸 || 新模板.像素.size() != 像素.size()) return *this;
    const double w = std::isnan(新模板权重) ? 0.0 : std::clamp(新模板权重, 0.0, 1.0);
    灰度模板 out = *this;
    for (size_t k = 0; k < 像素.size(); ++k) out.像素[k] = (1 - w) * 像素[k] + w * 新模板.像素[k];
    return out;
}

cv::Rect2d 转动框::外框() const {
    const double cw = std::abs(std::cos(弧度)), sw = std::abs(std::sin(弧度));
    const double W = 尺寸.width * cw + 尺寸.height * sw, H = 尺寸.width * sw + 尺寸.height * cw;
    return {中心.x - W / 2, 中心.y - H / 2, W, H};
}

bool 模板验证结果::可判断() const { return !(画面内比例 < 模板验证器::最低画面内比例); }

namespace 模板验证器 {

double 相似度(const 跟踪工作帧& 工作帧, const 灰度模板& 模板, const cv::Rect2d& 区域) {
    return 相似度于(采样器(工作帧), 模板, 区域);
}

模板验证结果 验证(const 跟踪工作帧& 工作帧, const 灰度模板& 原始模板, const 灰度模板& 自适应模板, const 转动框& 区域,
                  cv::Point2d 帧内位移, double 画面增益, const std::vector<bool>* 目标样本) {
    const 采样器 s(工作帧);
    转动框比较 compare{s, 区域, 帧内位移, 目标样本, std::nullopt, {}};
    模板验证结果 out;
    out.原始模板分数 = compare.分数(原始模板);
    out.自适应模板分数 = compare.分数(自适应模板);
    out.画面内比例 = compare.画面内比例();
    out.相符比例 = std::max(compare.相符块比例(原始模板), compare.相符块比例(自适应模板));
    // Either template that can tell; both must find the box flat.
    // The picture's own light varies by some per cent from frame to frame:
    // only a darker light than that is allowed for.
    const double gain = std::isfinite(画面增益) ? std::clamp(画面增益 / 0.85, 0.05, 1.0) : 1.0;
    const auto flatOriginal = compare.平坦块比例(原始模板, gain), flatAdaptive = compare.平坦块比例(自适应模板, gain);
    out.平坦比例 = std::min(flatOriginal.value_or(1.0), flatAdaptive.value_or(1.0));
    if (!flatOriginal && !flatAdaptive) out.平坦比例 = 0;
    return out;
}

std::vector<int> 区分目标与背景(const 跟踪工作帧& 工作帧, const 跟踪工作帧& 起始帧, const 灰度模板& 模板,
                                  const 转动框& 区域, cv::Point2d 镜头位移) {
    constexpr int64_t C = 目标区分单元数;
    std::vector<int> out(size_t(C * C), 0);
    const int64_t n = 模板.尺寸;
    if (!可作模板区域(区域) || n < C || 模板.像素.size() != size_t(n * n) || !std::isfinite(镜头位移.x) ||
        !std::isfinite(镜头位移.y))
        return out;
    const auto now = 网格于(采样器(工作帧), n, 区域);
    const auto then = 网格于(采样器(起始帧), n, 转动框{区域.中心 - 镜头位移, 区域.尺寸, 区域.弧度});
    // A cell tells when one reading matches well and the other clearly
    // worse: a target hardly moving over its background matches both.
    constexpr double 相符 = 0.6, 差距 = 0.3;
    for (int64_t c = 0; c < C * C; ++c) {
        std::vector<double> t, a, b;
        bool whole = true;
        单元各样本(n, C, c, [&](size_t k) {
            whole = whole && now.在内[k] && then.在内[k];
            t.push_back(模板.像素[k]);
            a.push_back(now.值[k]);
            b.push_back(then.值[k]);
        });
        if (!whole || t.size() < 4) continue;
        const double target = 相关(a, t), background = 相关(a, b);
        if (background >= 相符 && background - target >= 差距) out[size_t(c)] = -1;
        else if (target >= 相符 && target - background >= 差距) out[size_t(c)] = 1;
    }
    return out;
}

std::vector<bool> 单元外样本(int64_t n, const std::vector<bool>& 单元) {
    constexpr int64_t C = 目标区分单元数;
    std::vector<bool> out(size_t(std::max<int64_t>(0, n) * std::max<int64_t>(0, n)), true);
    if (n < C || 单元.size() != size_t(C * C)) return out;
    for (int64_t c = 0; c < C * C; ++c)
        if (单元[size_t(c)]) 单元各样本(n, C, c, [&](size_t k) { out[k] = false; });
    return out;
}

namespace {

// The search of both 局部校正s: candidates on a grid of steps around the
// box (a box of w x h) at scales 0.94, 1 and 1.06, each placed and scored by
// candidate(dx, dy, scale, step) (its outline and score; none where it
// cannot be placed); the best when it reaches 最低得分.
template <class Candidate>
std::optional<模板局部校正结果> 局部搜索(double w, double h, double 搜索半径, double 最低得分, Candidate candidate) {
    if (!(w >= 4 && h >= 4)) return std::nullopt;
    const double step = std::clamp(std::min(w, h) * 0.12, 4.0, 12.0);
    // A radius that is no finite number, or one that would make the search
    // absurdly wide, is refused like a search that finds nothing.
    const double k = std::ceil(搜索半径 / step);
    if (!std::isfinite(k) || k > 4096) return std::nullopt;
    const int64_t K = std::max<int64_t>(1, int64_t(k));
    struct 候选 {
        cv::Rect2d r;
        double score, sigma;
    };
    std::vector<候选> kept;
    for (const double sigma : {0.94, 1.0, 1.06}) {
        for (int64_t dy = -K; dy <= K; ++dy) {
            for (int64_t dx = -K; dx <= K; ++dx) {
                const std::optional<std::pair<cv::Rect2d, double>> c = candidate(dx, dy, sigma, step);
                if (c && std::isfinite(c->second)) kept.push_back({c->first, c->second, sigma});
            }
        }
    }
    if (kept.empty()) return std::nullopt;
    size_t best = 0;
    for (size_t i = 1; i < kept.size(); ++i)
        if (kept[i].score > kept[best].score) best = i;
    if (最低得分 > kept[best].score) return std::nullopt;
    std::optional<double> second;
    for (const auto& k2 : kept)
        if (k2.r != kept[best].r && (!second || k2.score > *second)) second = k2.score;
    const double bestScore = kept[best].score;
    const double secondScore = second ? *second : bestScore - 1;
    return 模板局部校正结果{kept[best].r, bestScore, secondScore, std::max(bestScore - secondScore, 0.0),
                            kept[best].sigma};
}

}  // namespace

std::optional<模板局部校正结果> 局部校正(const 跟踪工作帧& 工作帧, const 灰度模板& 模板, const cv::Rect2d& 区域,
                                          double 搜索半径, double 最低得分) {
    const cv::Rect2d g = 标准化矩形(区域);
    const double w = g.width, h = g.height;
    const double W = double(工作帧.宽度()), H = double(工作帧.高度());
    const 采样器 s(工作帧);
    const cv::Point2d c = 矩形工具::中心(g);
    return 局部搜索(w, h, 搜索半径, 最低得分,
                    [&](int64_t dx, int64_t dy, double sigma,
                        double step) -> std::optional<std::pair<cv::Rect2d, double>> {
                        const double cw = std::max(sigma * w, 4.0), ch = std::max(sigma * h, 4.0);
                        const double width = std::min(cw, W - 2), height = std::min(ch, H - 2);
                        double x = c.x + step * double(dx) - cw / 2, y = c.y + step * double(dy) - ch / 2;
                        x = std::min(std::max(x, 0.0), W - width);
                        y = std::min(std::max(y, 0.0), H - height);
                        if (!(width >= 4 && height >= 4)) return std::nullopt;
                        const cv::Rect2d r(x, y, width, height);
                        return std::pair{r, 相似度于(s, 模板, r)};
                    });
}

std::optional<模板局部校正结果> 局部校正(const 跟踪工作帧& 工作帧, const 灰度模板& 模板, const 转动框& 区域,
                                          double 搜索半径, double 最低得分, const std::vector<bool>* 目标样本) {
    if (!可作模板区域(区域)) return std::nullopt;
    const 采样器 s(工作帧);
    const int64_t n = std::max<int64_t>(4, 模板.尺寸);
    const double W = double(工作帧.宽度()), H = double(工作帧.高度());
    const std::vector<bool>* use = 目标样本 && 目标样本->size() == 模板.像素.size() ? 目标样本 : nullptr;
    return 局部搜索(区域.尺寸.width, 区域.尺寸.height, 搜索半径, 最低得分,
                    [&](int64_t dx, int64_t dy, double sigma,
                        double step) -> std::optional<std::pair<cv::Rect2d, double>> {
                        转动框 b{区域.中心 + cv::Point2d(step * double(dx), step * double(dy)), 区域.尺寸 * sigma,
                                 区域.弧度};
                        // Kept inside the picture, as the upright search keeps its regions.
                        const cv::Rect2d o = b.外框();
                        if (!(o.width <= W - 1 && o.height <= H - 1)) return std::nullopt;
                        b.中心.x = std::clamp(b.中心.x, o.width / 2, W - 1 - o.width / 2);
                        b.中心.y = std::clamp(b.中心.y, o.height / 2, H - 1 - o.height / 2);
                        const auto samples = 采样区域(s, n, b);
                        return std::pair{b.外框(), samples ? 相关(模板.像素, *samples, use) : 0.0};
                    });
}

}  // namespace 模板验证器

}  // namespace velmora
