#include "tracking/parity/PellmarkParity跟踪器.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "model/跟踪引擎错误.h"
#include "tracking/planar/R3Planar指标.h"

namespace velmora {

namespace {

const std::string kFlowFailed = "Parity OpenCV LK 不可用";
const std::string kNoModel = "没有可用的 Translation/Similarity/Affine/Homography 模型";
const std::string kNoCandidate = "Reference→Current 四边形不可计算";
const std::string kGateFailed = "几何/内点/覆盖率门控未通过";
const std::string kAppearanceFailed = "框内外观与目标不符";

cv::Rect2d standardized(const cv::Rect2d& r) {
    return {std::min(r.x, r.x + r.width), std::min(r.y, r.y + r.height), std::fabs(r.width), std::fabs(r.height)};
}

std::vector<点> positions(const std::vector<PellmarkParity特征点>& features) {
    std::vector<点> out;
    out.reserve(features.size());
    for (const auto& f : features) out.push_back(f.位置);
    return out;
}

std::vector<平面像素点> planarPoints(const PellmarkParity四边形& q) {
    std::vector<平面像素点> out;
    for (const auto& p : q.点数组) out.push_back({p.x, p.y});
    return out;
}

struct Correspondences {
    std::vector<size_t> valid;
    std::vector<点> source;
    std::vector<点> target;
};

Correspondences correspondences(const std::vector<点>& from, const PellmarkParity光流输出& flow) {
    Correspondences c;
    for (size_t i = 0; i < flow.状态.size(); ++i) {
        if (!flow.状态[i]) continue;
        c.valid.push_back(i);
        c.source.push_back(from[i]);
        c.target.push_back(flow.点[i]);
    }
    return c;
}

bool 在四边形内(const PellmarkParity四边形& q, const 点& p) {
    std::vector<cv::Point2f> polygon;
    for (const auto& c : q.点数组) polygon.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y));
    return polygon.size() >= 3 &&
           cv::pointPolygonTest(polygon, cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)), false) >= 0;
}

}  // namespace

namespace {

bool meetsAcceptance(const PellmarkParity模型证据& e, const PellmarkParity配置& c) {
    return e.内点数 >= c.最小内点数 && e.内点比例 >= c.最小内点比例 && e.覆盖率 >= c.运动有效覆盖率;
}

}  // namespace

PellmarkParity跟踪器::PellmarkParity跟踪器(const 跟踪工作帧& 初始帧, PellmarkParity配置 配置, std::string 方向,
                                           const cv::Rect2d& 初始框)
    : 配置_(std::move(配置)), 方向_(std::move(方向)), 当前帧_(初始帧), 参考帧_(初始帧) {
    if (!PellmarkParityOpenCV::可用())
        throw 跟踪引擎异常(跟踪引擎错误::未知("Pellmark Parity 需要 arm64 OpenCV 后端；当前 slice 不可用"));
    const cv::Rect2d box = standardized(初始框);
    // NaN sizes fail these tests as well.
    if (初始帧.宽度() <= 15 || 初始帧.高度() <= 15 || !(box.width >= 8) || !(box.height >= 8))
        throw 跟踪引擎异常(跟踪引擎错误::目标框无效());
    const auto detection = PellmarkParityOpenCV::检测特征(初始帧, 配置_, box);
    if (!detection || static_cast<int64_t>(detection->点.size()) < 配置_.最小特征数)
        throw 跟踪引擎异常(跟踪引擎错误::未知("Pellmark Parity 初始化特征不足"));
    当前特征_ = 新特征(detection->点);
    参考特征_ = 当前特征_;
    参考表面_ = PellmarkParity四边形(box);
    最后可靠框_ = 参考表面_;
    上次接受面积_ = 初始面积_ = box.width * box.height;
    外观模板_ = 外观(初始帧, 参考表面_);
    初始外观_ = 外观模板_.clone();
    可信_ = PellmarkParity可信评定(初始面积_, 外观模板_);
    const auto n = static_cast<int64_t>(detection->点.size());
    初始化特征_ = {detection->检测到, detection->网格筛选后, detection->亚像素后, n, n, 0, 0};
}

std::vector<PellmarkParity特征点> PellmarkParity跟踪器::新特征(const std::vector<点>& points) {
    上次检测特征数_ = static_cast<int64_t>(points.size());
    std::vector<PellmarkParity特征点> out;
    out.reserve(points.size());
    for (const auto& p : points) out.push_back({下一个特征ID_++, p});
    return out;
}

void PellmarkParity跟踪器::清空尺度趋势() {
    尺度趋势增量_.clear();
    尺度趋势方向_ = 0;
}

PellmarkParity帧结果 PellmarkParity跟踪器::失败结果(const 跟踪工作帧& F, const std::string& 原因,
                                                    const PellmarkParity特征统计& 特征,
                                                    std::vector<PellmarkParity模型证据> 证据,
                                                    std::optional<PellmarkParity模型证据> 选定证据, int64_t n) {
    保持帧数_ += 1;
    清空尺度趋势();
    const auto state = 保持帧数_ > 配置_.最大保持帧数 ? PellmarkParity结果状态::lost : PellmarkParity结果状态::held;
    PellmarkParity帧结果 r;
    r.帧编号 = F.帧编号;
    r.当前时间 = F.当前时间;
    r.帧 = F;
    r.接受四边形 = r.显示四边形 = 最后可靠框_;
    r.状态 = state;
    r.模型 = 当前模型_;
    r.特征 = 特征;
    r.证据 = std::move(证据);
    r.选定证据 = std::move(选定证据);
    r.参考年龄 = 参考年龄_;
    r.锚点数量 = 锚点数量_;
    r.保持帧数 = 保持帧数_;
    r.错误说明 = 原因;
    r.trace = PellmarkParity帧Trace::基础Trace(F, 方向_, 参考到当前_, 最后可靠框_, state, 当前模型_, 参考年龄_, 0,
                                               true, n);
    return r;
}

cv::Mat PellmarkParity跟踪器::外观(const 跟踪工作帧& 帧, const PellmarkParity四边形& 四边形) {
    constexpr int w = 40, h = 30;
    if (四边形.点数组.size() != 4 || 帧.宽度() < 2 || 帧.高度() < 2) return {};
    bool inside = true;
    for (const auto& p : 四边形.点数组) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
        inside = inside && p.x >= 0 && p.y >= 0 && p.x <= static_cast<double>(帧.宽度() - 1) &&
                 p.y <= static_cast<double>(帧.高度() - 1);
    }
    const cv::Mat gray(static_cast<int>(帧.高度()), static_cast<int>(帧.宽度()), CV_8UC1,
                       const_cast<uint8_t*>(帧.像素().data()));
    std::vector<cv::Point2f> from, to{{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (const auto& p : 四边形.点数组) from.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    cv::Mat look, seen;
    try {
        const cv::Mat m = cv::getPerspectiveTransform(from, to);
        cv::warpPerspective(gray, look, m, cv::Size(w, h), cv::INTER_AREA, cv::BORDER_REPLICATE);
        // What lies outside the picture was never seen: NaN, so that a
        // target leaving the picture is judged on its part inside.
        if (!inside)
            cv::warpPerspective(cv::Mat(gray.size(), CV_8UC1, cv::Scalar(255)), seen, m, cv::Size(w, h),
                                cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    } catch (const cv::Exception&) {
        return {};
    }
    look.convertTo(look, CV_32F);
    if (!seen.empty()) look.setTo(std::numeric_limits<float>::quiet_NaN(), seen == 0);
    return look;
}

bool PellmarkParity跟踪器::外观完整(const cv::Mat& 外观) {
    return !外观.empty() && cv::checkRange(外观, true, nullptr, -1e30, 1e30);
}

namespace {

// 外观相关 over the pixels both looks have seen; nothing when under a
// quarter of the drawn look's middle is seen at the best shift or either
// part is flat.
std::optional<double> 可见部分相关(const cv::Mat& 模板, const cv::Mat& 候选, const cv::Rect& middle) {
    const cv::Mat t = 模板(middle);
    std::optional<double> best;
    for (int oy = 0; oy + t.rows <= 候选.rows; ++oy)
        for (int ox = 0; ox + t.cols <= 候选.cols; ++ox) {
            double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = 0; y < t.rows; ++y) {
                const float* a = t.ptr<float>(y);
                const float* b = 候选.ptr<float>(oy + y) + ox;
                for (int x = 0; x < t.cols; ++x) {
                    if (std::isnan(a[x]) || std::isnan(b[x])) continue;
                    n += 1, sa += a[x], sb += b[x], saa += a[x] * a[x], sbb += b[x] * b[x], sab += a[x] * b[x];
                }
            }
            if (n < 0.25 * t.total()) continue;
            const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
            // The same flatness bound as for whole looks (a deviation of 2).
            if (!(va > 4 * n) || !(vb > 4 * n)) continue;
            const double r = (sab - sa * sb / n) / std::sqrt(va * vb);
            if (!best || r > *best) best = r;
        }
    return best;
}

}  // namespace

std::optional<double> PellmarkParity跟踪器::外观相关(const cv::Mat& 模板, const cv::Mat& 候选) {
    if (模板.empty() || 候选.empty() || 模板.size() != 候选.size()) return std::nullopt;
    // The middle of the drawn look, matched at every small shift of the
    // candidate's: a box a few pixels off its target still finds it.
    const cv::Rect middle(4, 3, 模板.cols - 8, 模板.rows - 6);
    if (!外观完整(模板) || !外观完整(候选)) return 可见部分相关(模板, 候选, middle);
    cv::Scalar mean, deviation;
    cv::meanStdDev(模板(middle), mean, deviation);
    if (!(deviation[0] > 2)) return std::nullopt;
    cv::meanStdDev(候选, mean, deviation);
    if (!(deviation[0] > 2)) return std::nullopt;
    cv::Mat scores;
    cv::matchTemplate(候选, 模板(middle), scores, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::minMaxLoc(scores, nullptr, &best);
    return best;
}

bool PellmarkParity跟踪器::外观通过(const cv::Mat& 参考, const cv::Mat& 候选, double* 分数) {
    const auto look = 外观相关(参考, 候选);
    if (look) {
        if (分数) *分数 = *look;
        return *look >= 外观最低相关;
    }
    // No score: either look is flat. A flat reference cannot tell; a flat box
    // against a reference with texture holds nothing of the target.
    if (参考.empty() || 候选.empty() || 参考.size() != 候选.size()) return true;
    cv::Scalar mean, deviation;
    cv::meanStdDev(参考, mean, deviation, 参考 == 参考);
    if (!(deviation[0] > 2)) return true;
    if (分数) *分数 = 0;
    return false;
}

struct PellmarkParity跟踪器::测量 {
    int64_t n = 0;
    std::optional<std::string> 失败;  // the reason when the step is not accepted
    bool 外观失败 = false;
    PellmarkParity特征统计 特征;
    std::vector<PellmarkParity模型证据> 证据;
    std::optional<PellmarkParity模型选择结果> 选择;
    std::optional<PellmarkParity光流输出> 光流;
    Correspondences 对应;
    PellmarkParity矩阵 chained;
    std::optional<PellmarkParity四边形> 候选;
    PellmarkParity尺度证据 尺度;
    PellmarkParity尺度趋势证据 趋势;
    PellmarkParity尺度门控决策 决策;
    double a0 = 1e-9;
    PellmarkParity四边形 Q;
    double 外观分数 = std::numeric_limits<double>::quiet_NaN();
};

PellmarkParity跟踪器::测量 PellmarkParity跟踪器::测量一步(const 跟踪工作帧& F,
                                                        const std::vector<PellmarkParity特征点>& 特征,
                                                        const PellmarkParity四边形& 表面,
                                                        const PellmarkParity矩阵& 到当前) {
    测量 m;
    m.n = static_cast<int64_t>(特征.size());
    const std::vector<点> from = positions(特征);

    // Flow from the last accepted frame.
    m.光流 = PellmarkParityOpenCV::跟踪特征(当前帧_, F, from, 配置_, &光流缓存_);
    if (!m.光流) {
        m.特征 = {0, 0, 0, m.n, 0, 0, 0};
        m.失败 = kFlowFailed;
        return m;
    }
    const auto& flow = *m.光流;
    m.对应 = correspondences(from, flow);
    const Correspondences& c = m.对应;
    double fbSum = 0;
    int64_t fbCount = 0;
    std::vector<double> lk;
    for (size_t i : c.valid) {
        if (std::isfinite(flow.FB误差[i])) {
            fbSum += flow.FB误差[i];
            ++fbCount;
        }
        if (std::isfinite(flow.前向误差[i])) lk.push_back(flow.前向误差[i]);
        if (std::isfinite(flow.后向误差[i])) lk.push_back(flow.后向误差[i]);
    }
    double lkSum = 0;
    for (double v : lk) lkSum += v;
    const auto valid = static_cast<int64_t>(c.valid.size());
    m.特征 = {0, 0, 0, m.n, valid, fbCount ? fbSum / static_cast<double>(fbCount) : 0,
              lk.empty() ? 0 : lkSum / static_cast<double>(lk.size())};

    // Evidence and choice.
    m.证据 = 评估模型证据(c.source, c.target, F, 配置_);
    m.选择 = 选择并复核模型(m.证据, 配置_);
    if (!m.选择) {
        m.失败 = kNoModel;
        return m;
    }
    const PellmarkParity模型证据& chosen = m.选择->选定;

    // Candidate and gate.
    m.chained = chosen.矩阵.乘(到当前);
    m.候选 = 表面.变换(m.chained);
    if (!m.候选) {
        m.失败 = kNoCandidate;
        return m;
    }
    const auto& candidate = *m.候选;
    if (!meetsAcceptance(chosen, 配置_) || !(chosen.几何质量 >= 0.5) || !四边形可信(candidate, F)) {
        m.失败 = kGateFailed;
        return m;
    }

    // Scale gate.
    m.a0 = std::max(上次接受面积_, 1e-9);
    m.尺度 = PellmarkParity尺度证据::从特征对(c.source, c.target, chosen.内点掩码, chosen.矩阵.平均尺度(),
                                          std::sqrt(std::max(candidate.面积(), 1e-9) / m.a0));
    m.趋势 = 更新尺度趋势(m.尺度.中位尺度);
    m.决策 = PellmarkParity尺度门控决策::决定(
        配置_.启用Accepted尺度门 ? PellmarkParity尺度门模式::C2原始 : PellmarkParity尺度门模式::关闭, m.尺度,
        尺度连续同向帧数_, 配置_.Accepted尺度连续证据帧数, 配置_.生效尺度门模式(), m.趋势.帧数, m.趋势.方向,
        配置_.Accepted尺度趋势最小帧数, candidate.面积(), m.a0, chosen.整体置信度, 配置_.Accepted尺度MAD上限,
        配置_.Accepted尺度模型一致性对数阈值, 配置_.Accepted尺度弱证据对数阈值, m.趋势.累计对数变化,
        m.趋势.方向一致率, 配置_.Accepted尺度趋势最小累计对数变化, 配置_.Accepted尺度趋势最小单帧对数变化,
        配置_.Accepted尺度趋势最小方向一致率);
    m.Q = m.决策.结果 == PellmarkParity尺度门结果::held ? candidate.缩放到面积(m.a0) : candidate;
    // A box that no longer holds the target's look is held like a failed gate.
    // After a cover crept over the target, a box holds it again only with
    // about the look the target had before (what slid over the target
    // scores a little above the limit on a look of its kind).
    if (!外观通过(外观模板_, 外观(F, m.Q), &m.外观分数) || 可信_.遮挡未解除(m.外观分数)) {
        m.失败 = kAppearanceFailed;
        m.外观失败 = true;
    }
    return m;
}

// What an accepted step carries from one phase to the next: the box and its
// look as the step stands (an accepted anchor replaces them), and the facts
// the result and its trace report.
struct PellmarkParity跟踪器::接受步 {
    PellmarkParity四边形 Q;
    double 外观分数 = std::numeric_limits<double>::quiet_NaN();
    PellmarkParity四边形 报告候选;
    PellmarkParity模型 报告模型 = PellmarkParity模型::translation;
    PellmarkParity特征统计 特征;
    int64_t 步前参考年龄 = 0;
    bool 锚点尝试 = false;
    bool 锚点接受 = false;
    double 锚点角点差 = std::numeric_limits<double>::quiet_NaN();
    int64_t 新增特征数 = 0;
    bool 保持后 = false;  // the step takes the box up after held or lost steps
    bool 疑似丢失 = false;
    bool 可学外观 = true;  // whether the reference may follow the box (see 可信评定's 可学外观)
    double 剪切量 = 0;  // the chained matrix's shear, 0 when not finite
    double 剪切变化 = 0;
};

PellmarkParity跟踪器::测量 PellmarkParity跟踪器::测量并补充(
    const 跟踪工作帧& F, std::optional<std::vector<PellmarkParity特征点>>& 补充特征) {
    // A step that is not accepted changes nothing but the hold: the scale
    // counters it advanced are put back.
    const int64_t directionBefore = 上次尺度方向_, runBefore = 尺度连续同向帧数_;
    测量 m = 测量一步(F, 当前特征_, 参考表面_, 参考到当前_);
    if (!m.失败) return m;
    上次尺度方向_ = directionBefore;
    尺度连续同向帧数_ = runBefore;
    // Features are only ever dropped between references; a blurred or
    // turning target can lose most of them within a few frames, and the
    // step then finds no model that passes. Only then (the step failed
    // with fewer than half of the last detected features flowing, or
    // fewer than twice the minimum), the target is detected afresh in its
    // last reliable box on the last accepted frame (once for that frame)
    // and the step is measured again from those features. Steps that
    // pass as they are give exactly what they gave without a refill.
    if (m.失败 == kFlowFailed || 配置_.锚点间隔帧数 < 1 || !需要补充特征(m.特征.有效)) return m;
    if (!补充检测_) {
        补充检测_ = PellmarkParityOpenCV::检测特征(当前帧_, 配置_, 最后可靠框_.外接矩形());
        // Only corners on the target: a turned box's bounding
        // rectangle holds background in its corners.
        if (*补充检测_) std::erase_if((*补充检测_)->点, [&](const 点& p) { return !在四边形内(最后可靠框_, p); });
    }
    const auto& detection = *补充检测_;
    if (!detection || static_cast<int64_t>(detection->点.size()) <= m.特征.有效 ||
        static_cast<int64_t>(detection->点.size()) < 配置_.最小特征数)
        return m;
    std::vector<PellmarkParity特征点> fresh;
    fresh.reserve(detection->点.size());
    for (size_t i = 0; i < detection->点.size(); ++i)
        fresh.push_back({下一个特征ID_ + static_cast<int64_t>(i), detection->点[i]});
    测量 again = 测量一步(F, fresh, 最后可靠框_, PellmarkParity矩阵::单位());
    if (again.失败) {
        上次尺度方向_ = directionBefore;
        尺度连续同向帧数_ = runBefore;
        return m;
    }
    下一个特征ID_ += static_cast<int64_t>(fresh.size());
    上次检测特征数_ = static_cast<int64_t>(fresh.size());
    again.特征.检测到 = detection->检测到;
    again.特征.网格筛选后 = detection->网格筛选后;
    again.特征.亚像素后 = detection->亚像素后;
    补充特征 = std::move(fresh);
    return again;
}

PellmarkParity跟踪器::接受步 PellmarkParity跟踪器::推进状态(
    const 跟踪工作帧& F, const 测量& m, const std::optional<std::vector<PellmarkParity特征点>>& 补充特征) {
    // A refill makes the last accepted frame the reference, with its fresh
    // features and its accepted box; anchors are then checked against it.
    if (补充特征) {
        参考帧_ = 当前帧_;
        参考特征_ = *补充特征;
        参考表面_ = 最后可靠框_;
        参考年龄_ = 0;
        清空尺度趋势();
    }
    接受步 s;
    s.步前参考年龄 = 参考年龄_;
    const auto& stepFeatures = 补充特征 ? *补充特征 : 当前特征_;
    const auto& flow = *m.光流;
    std::vector<PellmarkParity特征点> survivors;
    survivors.reserve(m.对应.valid.size());
    for (size_t i : m.对应.valid) survivors.push_back({stepFeatures[i].ID, flow.点[i]});
    当前帧_ = F;
    补充检测_.reset();
    当前特征_ = std::move(survivors);
    参考到当前_ = m.chained;
    当前模型_ = m.选择->选定.模型;
    参考年龄_ += 1;
    s.保持后 = 保持帧数_ > 0;
    保持帧数_ = 0;
    s.Q = m.Q;
    s.外观分数 = m.外观分数;
    s.报告候选 = *m.候选;
    s.报告模型 = m.选择->选定.模型;
    s.特征 = m.特征;
    if (补充特征) s.新增特征数 = static_cast<int64_t>(补充特征->size());
    return s;
}

void PellmarkParity跟踪器::刷新锚点(const 跟踪工作帧& F, const 测量& m, 接受步& s) {
    const PellmarkParity模型证据& chosen = m.选择->选定;
    const bool due = 配置_.锚点间隔帧数 >= 1 && 参考年龄_ >= 配置_.锚点间隔帧数 &&
                     (!上次锚点尝试帧_ || F.帧编号 - *上次锚点尝试帧_ >= std::max<int64_t>(配置_.锚点重试间隔帧数, 1));
    if (!due || !(chosen.整体置信度 >= 配置_.最小整体置信度) || !(chosen.内点比例 >= 配置_.最小内点比例) ||
        !(chosen.覆盖率 >= 配置_.运动有效覆盖率))
        return;
    s.锚点尝试 = true;
    上次锚点尝试帧_ = F.帧编号;
    const auto r = 尝试锚点刷新(F, *m.候选);
    s.锚点角点差 = r.角点差;
    if (!r.接受 || !r.四边形 || !r.检测) return;
    // The anchored box must hold the target's look like any other.
    const bool scaleHeld = m.决策.结果 == PellmarkParity尺度门结果::held;
    const PellmarkParity四边形 anchored = scaleHeld ? r.四边形->缩放到面积(m.a0) : *r.四边形;
    double anchoredLook = std::numeric_limits<double>::quiet_NaN();
    if (!外观通过(外观模板_, 外观(F, anchored), &anchoredLook)) return;
    s.锚点接受 = true;
    当前特征_ = 新特征(r.检测->点);
    参考特征_ = 当前特征_;
    参考帧_ = F;
    参考表面_ = *r.四边形;
    参考到当前_ = PellmarkParity矩阵::单位();
    参考年龄_ = 0;
    锚点数量_ += 1;
    当前模型_ = r.模型;
    清空尺度趋势();
    s.Q = anchored;
    s.外观分数 = anchoredLook;
    s.报告候选 = *r.四边形;
    s.报告模型 = r.模型;
    s.特征.检测到 = r.检测->检测到;
    s.特征.网格筛选后 = r.检测->网格筛选后;
    s.特征.亚像素后 = r.检测->亚像素后;
    s.新增特征数 = static_cast<int64_t>(r.检测->点.size());
}

void PellmarkParity跟踪器::评定并跟随外观(const 跟踪工作帧& F, const 测量& m, 接受步& s) {
    const PellmarkParity模型证据& chosen = m.选择->选定;
    const cv::Mat now = 外观(F, s.Q);
    PellmarkParity可信评定::步 step;
    step.面积 = s.Q.面积();
    step.对数面积变化 = std::log(std::max(s.Q.面积() / std::max(上次接受面积_, 1e-9), 1e-9));
    step.特征中位尺度 = m.尺度.中位尺度;
    step.内点数 = chosen.内点数;
    step.外观分数 = s.外观分数;
    step.外观 = &now;
    step.参考 = &外观模板_;
    step.保持后 = s.保持后;
    const auto drawn = 外观相关(初始外观_, now);
    step.初始相关 = drawn.value_or(std::numeric_limits<double>::quiet_NaN());
    const auto grade = 可信_.评定(step);
    s.疑似丢失 = grade.疑似();
    s.可学外观 = grade.可学外观();
    上步仅跳变后未证_ = grade.仅跳变后未证();
    最后可靠框_ = s.Q;
    上次接受面积_ = s.Q.面积();
    跟随外观(now, drawn, chosen.内点数, s);
    可信_.结束步(s.外观分数, chosen.内点数);
}

void PellmarkParity跟踪器::跟随外观(const cv::Mat& now, std::optional<double> drawn, int64_t 内点数,
                                   const 接受步& s) {
    // The reference look follows the target through strongly fitted steps
    // that lose nothing of it. A cover creeping in a few pixels a frame
    // changes no step's look by much, nor one half against the other of a
    // reference that follows it; against the look of a few steps before,
    // the half it covers has changed and the other has not (a target that
    // turns, or is lit otherwise, changes both alike).
    const double look = s.外观分数;
    if (!std::isfinite(look) || !外观完整(now) || !外观完整(外观模板_) || now.size() != 外观模板_.size()) return;
    const double lastLook = 可信_.上次外观分数();
    const bool steady = std::isfinite(lastLook) && look >= lastLook - 外观跟随最大降幅 &&
                        static_cast<double>(内点数) >= 外观跟随最低内点保持 * static_cast<double>(可信_.上次内点数());
    if (!s.可学外观 || PellmarkParity可信评定::一侧被遮(外观模板_, now, 外观半边保持相关)) return;
    if (look >= 外观刷新最低相关 && 内点数 >= 外观刷新最低内点数 && steady &&
        (!drawn || *drawn >= 外观跟随最低初始相关))
        cv::addWeighted(外观模板_, 1 - 外观跟随比例, now, 外观跟随比例, 0, 外观模板_);
    可信_.记住参考(外观模板_);
}

void PellmarkParity跟踪器::记录模型与剪切(const 测量& m, 接受步& s) {
    连续Affine帧数_ = s.报告模型 == PellmarkParity模型::affine ? 连续Affine帧数_ + 1 : 0;
    连续Homography帧数_ = s.报告模型 == PellmarkParity模型::homography ? 连续Homography帧数_ + 1 : 0;
    const double rawShear = m.chained.剪切量();
    s.剪切量 = std::isfinite(rawShear) ? std::fabs(rawShear) : 0.0;
    s.剪切变化 = std::fabs(s.剪切量 - 上次诊断剪切量_);
    上次诊断剪切量_ = s.剪切量;
    累计剪切变化_ += s.剪切变化;
}

PellmarkParity帧结果 PellmarkParity跟踪器::跟踪(const 跟踪工作帧& F) {
    上步仅跳变后未证_ = false;
    std::optional<std::vector<PellmarkParity特征点>> refilled;
    测量 m = 测量并补充(F, refilled);
    if (m.失败) {
        if (m.外观失败) 可信_.外观失守(外观最低相关);
        const auto chosen = m.选择 && *m.失败 != kNoModel ? std::optional(m.选择->选定) : std::nullopt;
        auto held = 失败结果(F, *m.失败, m.特征, std::move(m.证据), chosen, m.n);
        if (m.外观失败) held.trace.外观相关 = m.外观分数;
        return held;
    }
    接受步 s = 推进状态(F, m, refilled);
    刷新锚点(F, m, s);
    评定并跟随外观(F, m, s);
    记录模型与剪切(m, s);
    PellmarkParity帧结果 result = 接受结果(F, m, s, refilled.has_value());
    result.证据 = std::move(m.证据);
    return result;
}

PellmarkParity帧结果 PellmarkParity跟踪器::接受结果(const 跟踪工作帧& F, const 测量& m, const 接受步& s,
                                                    bool 已补充) const {
    const PellmarkParity模型证据& chosen = m.选择->选定;
    const auto& choice = *m.选择;
    const PellmarkParity矩阵& chained = m.chained;
    const PellmarkParity四边形& Q = s.Q;
    const int64_t valid = static_cast<int64_t>(m.对应.valid.size());
    PellmarkParity帧结果 result;
    result.帧编号 = F.帧编号;
    result.当前时间 = F.当前时间;
    result.帧 = F;
    result.候选四边形 = s.报告候选;
    result.接受四边形 = result.显示四边形 = Q;
    result.状态 = PellmarkParity结果状态::valid;
    result.模型 = s.报告模型;
    result.特征 = s.特征;
    result.选定证据 = chosen;
    result.参考年龄 = 参考年龄_;
    result.锚点刷新 = s.锚点接受;
    result.锚点数量 = 锚点数量_;
    result.保持帧数 = 0;

    PellmarkParity帧Trace& t = result.trace;
    t.源PTS = F.当前时间;
    t.帧编号 = F.帧编号;
    t.方向 = 方向_;
    t.选定模型 = std::string(显示名称(s.报告模型));
    t.增量矩阵 = chosen.矩阵.值;
    t.参考到当前 = chained.值;
    t.Raw四边形 = s.报告候选;
    t.Accepted四边形 = t.Displayed四边形 = Q;
    const 点 rawCentre = s.报告候选.中心(), acceptedCentre = Q.中心();
    t.Raw中心X = rawCentre.x;
    t.Raw中心Y = rawCentre.y;
    t.Accepted中心X = acceptedCentre.x;
    t.Accepted中心Y = acceptedCentre.y;
    t.Raw面积 = s.报告候选.面积();
    t.Accepted面积 = Q.面积();
    t.初始面积相对值 = s.报告候选.面积() / std::max(初始面积_, 1e-9);
    t.增量尺度 = chosen.矩阵.平均尺度();
    t.累积尺度 = chained.平均尺度();
    t.旋转弧度 = chained.旋转弧度();
    t.透视强度 = chained.透视强度();
    t.检测特征数 = s.锚点接受 || 已补充 ? s.特征.检测到 : 0;
    t.跟踪输入数 = m.n;
    t.FB有效数 = valid;
    t.内点数 = chosen.内点数;
    t.内点比例 = chosen.内点比例;
    t.覆盖率 = chosen.覆盖率;
    t.中位重投影误差 = chosen.中位重投影误差;
    t.平均重投影误差 = chosen.重投影误差;
    t.置信度 = chosen.整体置信度;
    t.外观相关 = s.外观分数;
    t.参考年龄 = s.步前参考年龄;
    t.锚点刷新尝试 = s.锚点尝试;
    t.锚点刷新接受 = s.锚点接受;
    t.锚点角点差 = s.锚点角点差;
    t.保持上一可靠框 = false;
    t.疑似丢失 = s.疑似丢失;
    t.状态 = PellmarkParity结果状态::valid;
    t.存活特征数 = valid;
    t.丢弃特征数 = std::max<int64_t>(m.n - valid, 0);
    t.新增特征数 = s.新增特征数;
    const auto cloud = PellmarkParity特征几何摘要::从点(positions(当前特征_), F.宽度(), F.高度());
    t.网格占用率 = cloud.网格占用率;
    t.特征外接框 = cloud.外接框;
    t.特征凸包面积 = cloud.凸包面积;
    t.横向离散 = cloud.横向离散;
    t.纵向离散 = cloud.纵向离散;
    写入尺度Trace(t, m);
    t.诊断剪切量 = chained.剪切量();
    t.最大直角偏差 = Q.最大直角偏差();
    t.对边平行误差 = Q.对边平行误差();
    t.Affine几何证据通过 = choice.几何证据 ? choice.几何证据->通过 : s.报告模型 != PellmarkParity模型::affine;
    t.Affine几何回退 = choice.Affine几何回退;
    t.Affine几何回退原因 = choice.Affine几何回退原因;
    if (choice.几何证据) {
        t.Affine各向异性证据 = choice.几何证据->各向异性;
        t.Affine剪切证据 = choice.几何证据->剪切量;
        t.Affine残差改善 = choice.几何证据->残差改善;
    }
    t.连续Affine帧数 = 连续Affine帧数_;
    t.连续Homography帧数 = 连续Homography帧数_;
    t.剪切变化量 = s.剪切变化;
    t.累计剪切变化 = 累计剪切变化_;
    t.几何形变增大 = s.剪切量 >= std::max(配置_.Stage44B最小Affine剪切证据, 配置_.Stage44B最小Affine各向异性证据);
    return result;
}

void PellmarkParity跟踪器::写入尺度Trace(PellmarkParity帧Trace& t, const 测量& m) {
    const auto& e = m.尺度;
    t.特征对尺度中位数 = e.中位尺度;
    t.特征对尺度MAD = e.MAD;
    t.特征对尺度支持点数 = e.支持点数;
    t.模型与特征尺度差 = std::fabs(std::log(std::max(e.模型尺度, 1e-9) / std::max(e.中位尺度, 1e-9)));
    t.四边形与特征尺度差 = std::fabs(std::log(std::max(e.四边形尺度, 1e-9) / std::max(e.中位尺度, 1e-9)));
    t.Accepted尺度状态 = m.决策.结果;
    t.Accepted尺度原因 = m.决策.原因;
    t.尺度趋势累计对数变化 = m.趋势.累计对数变化;
    t.尺度趋势方向一致率 = m.趋势.方向一致率;
    t.尺度趋势帧数 = m.趋势.帧数;
    t.本帧接受新尺度 = m.决策.结果 != PellmarkParity尺度门结果::held;
    t.诊断尺度X = m.chained.尺度X();
    t.诊断尺度Y = m.chained.尺度Y();
}

PellmarkParity尺度趋势证据 PellmarkParity跟踪器::更新尺度趋势(double r) {
    if (!(r > 0) || !std::isfinite(r)) {
        上次尺度方向_ = 0;
        尺度连续同向帧数_ = 0;
        清空尺度趋势();
        return {};
    }
    const double l = std::log(r);
    const int64_t d = l > 0 ? 1 : -1;
    if (std::fabs(l) < 配置_.Accepted尺度弱证据对数阈值) {
        上次尺度方向_ = 0;
        尺度连续同向帧数_ = 0;
    } else if (d == 上次尺度方向_) {
        尺度连续同向帧数_ += 1;
    } else {
        上次尺度方向_ = d;
        尺度连续同向帧数_ = 1;
    }
    if (!(std::fabs(l) >= 配置_.Accepted尺度趋势最小单帧对数变化)) {
        清空尺度趋势();
        return {};
    }
    if (d != 尺度趋势方向_) {
        尺度趋势增量_.clear();
        尺度趋势方向_ = d;
    }
    尺度趋势增量_.push_back(l);
    const size_t keep = 配置_.Accepted尺度趋势窗口帧数 <= 0 ? 1 : static_cast<size_t>(std::min<int64_t>(
                                                                     配置_.Accepted尺度趋势窗口帧数, INT32_MAX));
    if (尺度趋势增量_.size() > keep)
        尺度趋势增量_.erase(尺度趋势增量_.begin(), 尺度趋势增量_.end() - static_cast<std::ptrdiff_t>(keep));
    double sum = 0, absSum = 0;
    for (double v : 尺度趋势增量_) {
        sum += v;
        absSum += std::fabs(v);
    }
    PellmarkParity尺度趋势证据 e;
    e.累计对数变化 = sum;
    e.方向一致率 = absSum <= 1e-12 ? 0 : std::fabs(sum) / absSum;
    e.帧数 = static_cast<int64_t>(尺度趋势增量_.size());
    e.方向 = sum > 0 ? 1 : (sum < 0 ? -1 : 0);
    return e;
}

PellmarkParity跟踪器::锚点尝试结果 PellmarkParity跟踪器::尝试锚点刷新(const 跟踪工作帧& F,
                                                                        const PellmarkParity四边形& 候选) {
    锚点尝试结果 r;
    const std::vector<点> from = positions(参考特征_);
    const auto flow = from.empty() ? std::nullopt : PellmarkParityOpenCV::跟踪特征(参考帧_, F, from, 配置_, &光流缓存_);
    if (!flow) return r;
    const Correspondences c = correspondences(from, *flow);
    const auto choice = 选择并复核模型(评估模型证据(c.source, c.target, F, 配置_), 配置_);
    if (!choice) return r;
    const auto& chosen = choice->选定;
    r.模型 = chosen.模型;
    if (!meetsAcceptance(chosen, 配置_) || !(chosen.整体置信度 >= 配置_.最小整体置信度)) return r;
    const auto q = 参考表面_.变换(chosen.矩阵);
    if (!q || !四边形可信(*q, F)) return r;
    r.四边形 = q;
    if (q->点数组.size() == 候选.点数组.size()) {
        const auto distances = R3Planar指标::角点距离(planarPoints(*q), planarPoints(候选));
        r.角点差 = distances.empty() ? std::numeric_limits<double>::infinity()
                                     : *std::max_element(distances.begin(), distances.end());
    } else {
        r.角点差 = std::numeric_limits<double>::infinity();
    }
    if (!(r.角点差 <= 配置_.最大锚点角点差)) return r;
    const auto detection = PellmarkParityOpenCV::检测特征(F, 配置_, q->外接矩形());
    if (!detection || static_cast<int64_t>(detection->点.size()) < 配置_.最小特征数) return r;
    r.检测 = detection;
    r.接受 = true;
    return r;
}

bool PellmarkParity跟踪器::重新锚定(const 跟踪工作帧& F, const PellmarkParity四边形& q, 锚定尺度 尺度) {
    if (!q.有效() || !(q.面积() > 1)) return false;
    const auto detection = PellmarkParityOpenCV::检测特征(F, 配置_, q.外接矩形());
    if (!detection || static_cast<int64_t>(detection->点.size()) < 配置_.最小特征数) return false;
    当前特征_ = 新特征(detection->点);
    参考特征_ = 当前特征_;
    当前帧_ = 参考帧_ = F;
    补充检测_.reset();
    参考表面_ = 最后可靠框_ = q;
    参考到当前_ = PellmarkParity矩阵::单位();
    上次接受面积_ = q.面积();
    可信_.重新锚定(q.面积(), 尺度 == 锚定尺度::取新框);
    参考年龄_ = 0;
    保持帧数_ = 0;
    清空尺度趋势();
    return true;
}

}  // namespace velmora
