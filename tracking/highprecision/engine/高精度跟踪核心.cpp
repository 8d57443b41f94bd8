#include "tracking/highprecision/engine/高精度跟踪核心.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "tracking/log/跟踪启动诊断日志.h"

namespace velmora::高精度跟踪核心 {

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kInf = std::numeric_limits<double>::infinity();

double 秒自(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

cv::Rect2d 帧矩形(const 跟踪工作帧& f) { return {0, 0, double(f.宽度()), double(f.高度())}; }

任务进度模型 占位进度(const 流式方向状态& s, double t) {
    return 任务进度模型(s.帧序号, std::nullopt, t, std::nullopt, 0, 任务状态::tracking, std::nullopt);
}

跟踪帧结果 丢失结果(const 跟踪工作帧& 帧, const 流式方向状态& s, double total) {
    跟踪帧结果参数 p;
    p.帧编号 = 帧.帧编号;
    p.当前时间 = 帧.当前时间;
    p.跟踪置信度 = 0;
    p.帧状态 = 跟踪帧状态::目标丢失;
    p.处理进度 = 占位进度(s, 帧.当前时间);
    p.是否丢失 = true;
    p.方向来源 = s.方向;
    p.特征点数量 = s.特征点数量();
    p.模板分数 = 0;
    p.跟踪质量 = 0;
    p.质量等级 = 跟踪质量等级::lost;
    p.质量状态 = 跟踪质量状态::confirmedLost;
    跟踪帧耗时统计 t;
    t.总耗时 = total;
    p.性能统计 = t;
    p.实际后端 = s.实际后端;
    p.回退原因 = s.最近回退原因;
    return 跟踪帧结果::创建(p);
}

// The axis-aligned outline of a w x h box turned by a about c.
cv::Rect2d 转动外框(cv::Point2d c, double w, double h, double a) {
    const double cw = std::abs(std::cos(a)), sw = std::abs(std::sin(a));
    const double W = w * cw + h * sw, H = w * sw + h * cw;
    return {c.x - W / 2, c.y - H / 2, W, H};
}

}  // namespace

std::optional<归一化跟踪框> 归一化像素框(const cv::Rect2d& 框, double W, double H) {
    const cv::Rect2d b = 标准化矩形(框);
    if (!(W > 0 && H > 0) || 矩形工具::是否空(b)) return std::nullopt;
    auto clamp01 = [](double v) { return std::min(std::max(v, 0.0), 1.0); };
    const double x0 = clamp01(b.x / W), x1 = clamp01((b.x + b.width) / W);
    const double y0 = clamp01(b.y / H), y1 = clamp01((b.y + b.height) / H);
    double w = x1 - x0, h = y1 - y0;
    // x0 + (x1 - x0) can still round one step above x1.
    while (w > 0 && x0 + w > 1) w = std::nextafter(w, 0.0);
    while (h > 0 && y0 + h > 1) h = std::nextafter(h, 0.0);
    try {
        return 归一化跟踪框(x0, y0, w, h);
    } catch (const 归一化跟踪框异常&) {
        return std::nullopt;
    }
}

std::optional<流式方向状态> 流式方向状态::创建(const 跟踪工作帧& 初始帧, 跟踪方向来源 方向, const 高精度跟踪配置& 配置,
                                                OpenCV真实性统计器* 统计, double x, double y, double width,
                                                double height) {
    const auto t0 = Clock::now();
    const double W = double(初始帧.宽度()), H = double(初始帧.高度());
    const cv::Rect2d box(x * W, y * H, width * W, height * H);
    const auto tt = Clock::now();
    auto templ = 灰度模板::提取(初始帧, 配置.模板尺寸, box);
    const double templateTime = 秒自(tt);
    if (!templ) return std::nullopt;
    const auto tf = Clock::now();
    auto detection = 特征点检测器::检测(初始帧, 配置, 方向, 统计, box);
    const double featureTime = 秒自(tf);
    流式方向状态 s{初始帧,
                   box,
                   *templ,
                   *templ,
                   std::move(detection.点),
                   方向,
                   配置,
                   统计,
                   0,
                   {},
                   {},
                   {},
                   模板验证调度器(配置),
                   detection.实际后端,
                   detection.回退原因};
    s.初始框尺寸 = {std::abs(box.width), std::abs(box.height)};
    s.目标中心 = 矩形工具::中心(标准化矩形(box));
    s.初始化模板耗时 = templateTime;
    s.初始化特征耗时 = featureTime;
    s.初始化总耗时 = 秒自(t0);
    return s;
}

cv::Rect2d 流式方向状态::搜索区域() const {
    const cv::Rect2d b = 标准化矩形(当前框);
    const double m = std::max(0.85 * std::max(b.width, b.height), 32.0);
    return 矩形工具::交集(cv::Rect2d(b.x - m, b.y - m, b.width + 2 * m, b.height + 2 * m), 帧矩形(当前帧));
}

跟踪帧结果 处理帧(const 跟踪工作帧& 帧, 流式方向状态& S) {
    const auto t0 = Clock::now();
    if (S.已失败) return 丢失结果(帧, S, 秒自(t0));
    const 高精度跟踪配置& C = S.配置;
    const double W = double(帧.宽度()), H = double(帧.高度());
    const cv::Rect2d frameRect(0, 0, W, H);
    const cv::Rect2d region = S.搜索区域();

    // Flow and model.
    auto [pairs, flow] = 金字塔光流::跟踪(S.当前帧, 帧, S.当前特征点, C, region, S.方向, S.OpenCV真实性统计);
    std::vector<跟踪特征对应> V;
    double errorSum = 0;
    int64_t errorCount = 0;
    for (const auto& c : pairs) {
        if (c.有效) V.push_back(c);
        if (std::isfinite(c.前后向误差)) {
            errorSum += c.前后向误差;
            ++errorCount;
        }
    }
    const double E = errorCount > 0 ? errorSum / double(errorCount) : kInf;
    const auto tr = Clock::now();
    std::vector<cv::Point2d> from, to;
    for (const auto& c : V) {
        from.push_back(c.起始点);
        to.push_back(c.结束点);
    }
    const auto estimate = 运动模型估计器::估计相似变换(from, to, C);
    const double ransacTime = 秒自(tr);

    std::vector<跟踪特征对应> I;
    std::optional<旋转门控结果> gate;
    cv::Rect2d P(0, 0, 0, 0);
    double turned = S.累计旋转弧度;
    bool predictedUsable = false;
    // The target as the motion model sees it now, turned with it.
    std::optional<转动框> predictedTarget;
    cv::Rect2d predictedOutline(0, 0, 0, 0);  // not clipped to the picture
    if (estimate) {
        for (auto k : estimate->内点索引) I.push_back(V[size_t(k)]);
        gate = 目标框变换门控器::门控旋转(estimate->变换, int64_t(V.size()), int64_t(I.size()), E, estimate->残差,
                                          S.目标中心);
        // The oriented box moved by the gated similarity. Its outline, not the
        // outline of the last outline turned again, so that a turning target
        // does not inflate the box a little more with every frame.
        turned = S.累计旋转弧度 + gate->应用旋转弧度;
        const double k = S.尺度稳定器.当前尺度 * estimate->变换.缩放;
        predictedTarget = 转动框{gate->变换.应用(S.目标中心), S.初始框尺寸 * k, turned};
        predictedOutline = 转动外框(predictedTarget->中心, predictedTarget->尺寸.width, predictedTarget->尺寸.height,
                                    turned);
        P = 矩形工具::交集(predictedOutline, frameRect);
        predictedUsable = P.width > 1 && P.height > 1;
    }
    const std::optional<double> residual = estimate ? std::optional<double>(estimate->残差) : std::nullopt;
    double appliedScale = S.尺度稳定器.当前尺度;

    // Template check when due. The templates are compared in the target's
    // own frame, turned and scaled as the motion model has it: compared on
    // the upright outline they lose the target within a few degrees of turn
    // and then match a turned target no better than anything else.
    const auto tt = Clock::now();
    // Besides its schedule, the look is checked whenever most of the points
    // stopped following (something covering the target, the target turning
    // away): such a step is where a stale score would call a lost box good.
    // That check waits for the stabilized box, since the motion model of
    // such a step is the least to be trusted.
    const bool scheduled = S.模板调度.是否到期(S.帧序号);
    const bool forced = !scheduled && 2 * int64_t(V.size()) < S.特征点数量();
    const bool due = scheduled || forced;
    std::optional<模板局部校正结果> correction;
    // Only the part inside the picture is compared: a target leaving the
    // picture has not changed its look, and with too little of it inside the
    // look is not judged at all (the last scores stand).
    const auto takeScores = [&S](const 模板验证结果& scores) {
        if (!scores.可判断()) return false;
        S.最近原始模板分数 = scores.原始模板分数;
        S.最近自适应模板分数 = scores.自适应模板分数;
        S.最近相符比例 = scores.相符比例;
        S.最近平坦比例 = scores.平坦比例;
        return true;
    };
    // Where this step's look was judged, when it was.
    std::optional<cv::Point2d> judgedAt;
    if (scheduled && estimate && predictedUsable) {
        if (takeScores(模板验证器::验证(帧, S.原始模板, S.自适应模板, *predictedTarget,
                                        predictedTarget->中心 - S.目标中心)))
            judgedAt = predictedTarget->中心;
        // The local search compares the whole template with regions inside
        // the picture, so it can only mislead once the target is partly out.
        const bool wholeInside = predictedOutline.x >= 0 && predictedOutline.y >= 0 &&
                                 predictedOutline.x + predictedOutline.width <= W &&
                                 predictedOutline.y + predictedOutline.height <= H;
        if (scheduled && wholeInside) {
            const double radius = std::clamp(0.28 * std::min(P.width, P.height), 18.0, 48.0);
            correction = 模板验证器::局部校正(帧, S.原始模板, P, radius, 0.56);
        }
    }
    double templateTime = 秒自(tt);
    double Smax = std::max(S.最近原始模板分数, S.最近自适应模板分数);
    double Smin = std::min(S.最近原始模板分数, S.最近自适应模板分数);

    if (flow.实际后端 != S.实际后端 || flow.回退原因 != S.最近回退原因) {
        跟踪启动诊断日志::实际后端(S.方向, 帧.帧编号, flow.实际后端, flow.回退原因);
        S.实际后端 = flow.实际后端;
        S.最近回退原因 = flow.回退原因;
    }

    // Position and scale.
    std::optional<位置稳定结果> position;
    std::optional<尺度稳定结果> scale;
    double scaleTime = 0;
    cv::Rect2d B = S.当前框;
    cv::Point2d centre = S.目标中心;
    if (estimate) {
        // The stabilizer works on the whole target's outline, also where it
        // reaches past the picture; the box reported is its part inside.
        const cv::Rect2d previousOutline =
            转动外框(S.目标中心, S.初始框尺寸.width * S.尺度稳定器.当前尺度,
                     S.初始框尺寸.height * S.尺度稳定器.当前尺度, S.累计旋转弧度);
        位置稳定输入 in;
        in.前一框 = previousOutline;
        in.运动预测框 = predictedOutline;
        in.内点对应 = I;
        in.总特征点数 = S.特征点数量();
        in.有效特征点数 = int64_t(V.size());
        in.内点数 = int64_t(I.size());
        in.平均前后向误差 = E;
        in.运动残差 = estimate->残差;
        in.模板分数 = Smax;
        if (correction) {
            in.模板峰值清晰度 = correction->峰值清晰度;
            in.模板校正中心 = 矩形工具::中心(correction->区域);
        }
        in.当前时间 = 帧.当前时间;
        in.帧间隔 = 帧.当前时间 - S.当前帧.当前时间;
        in.视频尺寸 = {W, H};
        // The turn the box takes (the gated one): a noisy turn the gate holds
        // back would otherwise scatter the points' votes.
        in.测量旋转弧度 = gate->应用旋转弧度;
        in.测量缩放 = estimate->变换.缩放;
        position = S.位置稳定器.更新(in);
        centre = position->应用中心;
        B = predictedOutline;
        B.x = centre.x - B.width / 2;
        B.y = centre.y - B.height / 2;

        const auto ts = Clock::now();
        尺度置信度输入 si;
        si.总特征点数 = S.特征点数量();
        si.有效特征点数 = int64_t(V.size());
        si.内点数 = int64_t(I.size());
        si.平均前后向误差 = E;
        si.运动残差 = estimate->残差;
        si.模板分数 = Smax;
        si.帧间隔 = std::max(0.0, 帧.当前时间 - S.当前帧.当前时间);
        // Accumulated scales: the stabilizer smooths the target's size, not
        // the frame-to-frame factor (whose changes hide in its dead zone).
        const double predicted = S.尺度稳定器.当前尺度 * estimate->变换.缩放;
        si.原始尺度 = S.累计测量尺度 * estimate->变换.缩放;
        if (correction) {
            si.模板尺度 = predicted * correction->尺度;
            si.模板置信度 = std::clamp((correction->得分 + 1) * 0.5, 0.0, 1.0);
        }
        si.旋转置信度 = gate->置信度;
        scale = S.尺度稳定器.更新(si);
        const double a = scale->应用尺度;
        if (std::isfinite(a) && a > 0) {
            appliedScale = a;
            const cv::Rect2d outline = 转动外框(centre, S.初始框尺寸.width * a, S.初始框尺寸.height * a, turned);
            const double w = std::min(std::max(outline.width, 1.0), W), h = std::min(std::max(outline.height, 1.0), H);
            B = cv::Rect2d(centre.x - w / 2, centre.y - h / 2, w, h);
        }
        B = 矩形工具::交集(B, frameRect);
        scaleTime = 秒自(ts);
        // A scheduled check judged the motion model's box; where the
        // stabilized box reported lies well away from it (the stabilizer
        // holding back a jump after a loss), the look is judged again where
        // the box is, so a look found elsewhere never vouches for it.
        const cv::Size2d reportedSize = S.初始框尺寸 * appliedScale;
        const bool movedAway =
            judgedAt && cv::norm(centre - *judgedAt) > 0.25 * std::min(reportedSize.width, reportedSize.height);
        if (movedAway) judgedAt.reset();
        if ((forced || movedAway) && B.width > 1 && B.height > 1) {
            const auto tf = Clock::now();
            if (takeScores(模板验证器::验证(帧, S.原始模板, S.自适应模板, 转动框{centre, reportedSize, turned},
                                            centre - S.目标中心)))
                judgedAt = centre;
            Smax = std::max(S.最近原始模板分数, S.最近自适应模板分数);
            Smin = std::min(S.最近原始模板分数, S.最近自适应模板分数);
            templateTime += 秒自(tf);
        }
        if (scale->是否采用新尺度 || S.帧序号 % 15 == 0)
            跟踪启动诊断日志::目标框尺度(S.方向, 帧.帧编号, scale->原始尺度, scale->应用尺度, scale->置信度,
                                         scale->是否采用新尺度);
    }
    const bool boxUsable = estimate && B.width > 1 && B.height > 1;
    // Neither template resembles what the box holds (a card over the target,
    // a box that slid off it), or most of the target's parts no longer do (a
    // card over most of it): the box is no longer the target's, however well
    // its points follow whatever is there now.
    // A card over most of the target leaves the box flat where the target
    // had texture, even where the coarse parts still resemble it.
    const bool templateHolds =
        !(Smax < C.模板最低相似度) && !(S.最近相符比例 < 0.5) && !(S.最近平坦比例 > 0.5);
    // The look was judged on this step at the box reported.
    const bool lookConfirmed = judgedAt.has_value() && templateHolds;

    // Quality.
    跟踪质量输入 qi;
    qi.总特征点数 = S.特征点数量();
    qi.有效特征点数 = int64_t(V.size());
    qi.内点数 = int64_t(I.size());
    qi.平均前后向误差 = E;
    qi.模板分数 = Smin;
    qi.运动残差 = estimate ? estimate->残差 : kInf;
    const 跟踪质量报告 report = 跟踪质量评估器::评估(qi, C);
    const std::optional<归一化跟踪框> normalized = boxUsable ? 归一化像素框(B, W, H) : std::nullopt;
    const bool valid = normalized.has_value();
    const 跟踪质量状态 previous = S.质量状态机.当前状态;
    const 跟踪质量状态 state = S.质量状态机.更新(report, valid && templateHolds, C, lookConfirmed);
    if (due) S.模板调度.调整(state, residual, C, Smax);

    // Feature refresh.
    const auto tf = Clock::now();
    std::vector<cv::Point2d> refreshed;
    for (const auto& c : I) refreshed.push_back(c.结束点);
    const auto maxFeatures = size_t(std::max<int64_t>(0, C.最大特征点数));
    // A step whose points mostly stopped following, with its look just
    // confirmed at the box it reports, finds new points at once: a fast,
    // blurred target sheds its points within a few frames, and waiting for
    // the next scheduled detection leaves it with none to follow.
    const bool confirmedNow = forced && templateHolds && boxUsable;
    if ((S.帧序号 % std::max<int64_t>(1, C.特征重新检测间隔) == 0 || confirmedNow) &&
        int64_t(refreshed.size()) < C.重新检测最低特征点数 && report.质量 >= C.重新检测最低质量 && templateHolds) {
        const auto detection = 特征点检测器::检测(帧, C, S.方向, S.OpenCV真实性统计, estimate ? B : S.当前框);
        const double minDistance2 = C.特征最小间距 * C.特征最小间距;
        for (const auto& p : detection.点) {
            if (refreshed.size() >= maxFeatures) break;
            const bool near = std::any_of(refreshed.begin(), refreshed.end(), [&](const cv::Point2d& q) {
                return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) < minDistance2;
            });
            if (!near) refreshed.push_back(p);
        }
    }
    if (refreshed.size() > maxFeatures) refreshed.resize(maxFeatures);
    const double featureTime = 秒自(tf);

    if (!(state == previous && state == 跟踪质量状态::good)) {
        跟踪启动诊断日志::跟踪质量记录 r;
        r.方向 = S.方向;
        r.帧 = 帧.帧编号;
        r.状态 = state;
        r.质量 = report.质量;
        r.等级 = report.等级;
        r.特征点 = S.特征点数量();
        r.有效特征点 = int64_t(V.size());
        r.内点 = int64_t(I.size());
        r.光流后端 = flow.实际后端;
        if (S.OpenCV真实性统计) r.真实性 = S.OpenCV真实性统计->方向快照(S.方向);
        r.前后向误差 = E;
        r.模板分数 = Smin;
        r.运动残差 = estimate ? estimate->残差 : kInf;
        if (scale) r.尺度置信度 = scale->置信度;
        const double sr[4] = {region.x, region.y, region.width, region.height};
        const double bx[4] = {B.x, B.y, B.width, B.height};
        std::copy(sr, sr + 4, r.搜索区域);
        std::copy(bx, bx + 4, r.目标框);
        r.目标框可用 = boxUsable;
        r.工作宽 = W;
        r.工作高 = H;
        if (position) r.位置 = position->诊断();
        跟踪启动诊断日志::跟踪质量(r);
    }

    const double openCVTime = flow.实际后端 == 跟踪算法后端::openCV ? flow.前后向耗时 : 0.0;
    const 跟踪帧耗时统计 timings(帧.解码耗时(), 帧.工作图像耗时(), flow.金字塔耗时, flow.光流耗时, flow.前后向耗时,
                                 ransacTime, templateTime, 0, featureTime, openCVTime, scaleTime, 秒自(t0));
    跟踪启动诊断日志::帧性能(S.方向, 帧.帧编号, timings);

    跟踪帧结果参数 p;
    p.帧编号 = 帧.帧编号;
    p.当前时间 = 帧.当前时间;
    p.跟踪置信度 = report.质量;
    p.处理进度 = 占位进度(S, 帧.当前时间);
    p.方向来源 = S.方向;
    p.特征点数量 = S.特征点数量();
    p.有效特征点数量 = int64_t(V.size());
    p.内点数量 = int64_t(I.size());
    p.前后向误差 = E;
    p.模板分数 = Smax;
    p.运动残差 = residual;
    p.跟踪质量 = report.质量;
    p.质量状态 = state;
    p.质量等级 = 质量等级(state);
    p.性能统计 = timings;
    p.实际后端 = flow.实际后端;
    if (scale) {
        p.原始尺度 = scale->原始尺度;
        p.估计尺度 = scale->估计尺度;
        p.应用尺度 = scale->应用尺度;
        p.尺度置信度 = scale->置信度;
        p.尺度内点数量 = scale->内点数量;
        p.尺度残差 = scale->残差;
    }
    if (position) p.位置诊断 = position->诊断();
    if (gate) p.旋转置信度 = gate->置信度;
    if (correction) p.模板局部校正得分 = correction->得分;
    p.回退原因 = flow.回退原因;
    const 跟踪帧状态 graded =
        质量等级(state) == 跟踪质量等级::good ? 跟踪帧状态::跟踪中 : 跟踪帧状态::低置信度;

    if (state == 跟踪质量状态::confirmedLost) {
        S.已失败 = true;
        p.帧状态 = 跟踪帧状态::目标丢失;
        p.是否丢失 = true;
        p.质量等级 = 跟踪质量等级::lost;
    } else if (valid) {
        if (state == 跟踪质量状态::good && Smax >= C.模板更新最低相似度) {
            // Cut only where the whole target is inside (提取 refuses it otherwise).
            const 转动框 target{centre, S.初始框尺寸 * appliedScale, turned};
            if (auto fresh = 灰度模板::提取(帧, C.模板尺寸, target))
                S.自适应模板 = S.自适应模板.混合更新(*fresh, 0.08);
        }
        p.目标位置 = normalized;
        p.帧状态 = graded;
        p.是否丢失 = 质量等级(state) == 跟踪质量等级::lost;
        S.当前帧 = 帧;
        S.当前框 = B;
        S.目标中心 = centre;
        S.累计旋转弧度 = turned;
        if (estimate) S.累计测量尺度 *= estimate->变换.缩放;
        if (!refreshed.empty()) S.当前特征点 = std::move(refreshed);
        ++S.帧序号;
    } else {
        p.目标位置 = 归一化像素框(estimate ? B : S.当前框, W, H);
        p.是否丢失 = true;
        p.帧状态 = graded;
        S.当前帧 = 帧;
        ++S.帧序号;
    }
    return 跟踪帧结果::创建(p);
}

高精度方向结果 跟踪方向(const std::vector<跟踪工作帧>& 帧数组, int64_t 初始索引, 跟踪方向来源 方向,
                        const 高精度跟踪配置& 配置, const std::function<bool()>& 是否继续, OpenCV真实性统计器* 统计,
                        double x, double y, double width, double height) {
    const int64_t d = 方向 == 跟踪方向来源::backward ? -1 : 1;
    const int64_t n = int64_t(帧数组.size());
    int64_t i = 初始索引 + d;
    if (i < 0 || i >= n) return {{}, true};
    if (初始索引 < 0 || 初始索引 >= n) return {{}, false};
    auto state = 流式方向状态::创建(帧数组[size_t(初始索引)], 方向, 配置, 统计, x, y, width, height);
    if (!state) return {{}, false};
    高精度方向结果 out;
    for (; i >= 0 && i < n; i += d) {
        if (是否继续 && !是否继续()) {
            out.到达边界 = false;
            return out;
        }
        out.帧结果.push_back(处理帧(帧数组[size_t(i)], *state));
        if (out.帧结果.back().质量状态 == 跟踪质量状态::confirmedLost) {
            out.到达边界 = false;
            return out;
        }
    }
    return out;
}

}  // namespace velmora::高精度跟踪核心
