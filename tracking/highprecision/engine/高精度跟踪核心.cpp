#include "tracking/highprecision/engine/高精度跟踪核心.h"
#include "tracking/highprecision/engine/模板背景区分.h"
#include "tracking/highprecision/engine/目标就近找回.h"
#include "tracking/highprecision/engine/步运动测量.h"
#include "tracking/highprecision/engine/画面整体变化.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "tracking/log/跟踪启动诊断日志.h"
#include "tracking/production/core/PellmarkParity镜头运动.h"

namespace velmora::高精度跟踪核心 {

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kInf = std::numeric_limits<double>::infinity();
// The longest interval of frames in a stream of pictures (2 fps); a longer
// one is a jump in its times.
constexpr double 最长帧间隔 = 0.5;

double 秒自(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

cv::Rect2d 帧矩形(const 跟踪工作帧& f) { return {0, 0, double(f.宽度()), double(f.高度())}; }

任务进度模型 占位进度(const 流式方向状态& s, double t) {
    return 任务进度模型(s.帧序号, std::nullopt, t, std::nullopt, 0, 任务状态::tracking, std::nullopt);
}

// What a result of a step that measured nothing carries: the frame, the
// direction, its points, the step's time, and the backend as it stood.
跟踪帧结果参数 未测量结果(const 跟踪工作帧& 帧, const 流式方向状态& s, double total) {
    跟踪帧结果参数 p;
    p.帧编号 = 帧.帧编号;
    p.当前时间 = 帧.当前时间;
    p.处理进度 = 占位进度(s, 帧.当前时间);
    p.方向来源 = s.方向;
    p.特征点数量 = s.特征点数量();
    跟踪帧耗时统计 t;
    t.总耗时 = total;
    p.性能统计 = t;
    p.实际后端 = s.实际后端;
    p.回退原因 = s.最近回退原因;
    return p;
}

跟踪帧结果 丢失结果(const 跟踪工作帧& 帧, const 流式方向状态& s, double total) {
    跟踪帧结果参数 p = 未测量结果(帧, s, total);
    p.跟踪置信度 = 0;
    p.帧状态 = 跟踪帧状态::目标丢失;
    p.是否丢失 = true;
    p.模板分数 = 0;
    p.跟踪质量 = 0;
    p.质量等级 = 跟踪质量等级::lost;
    p.质量状态 = 跟踪质量状态::confirmedLost;
    return 跟踪帧结果::创建(p);
}


// The axis-aligned outline of a w x h box turned by a about c.
cv::Rect2d 转动外框(cv::Point2d c, double w, double h, double a) { return 转动框{c, {w, h}, a}.外框(); }

// A step that measured nothing of the target: over a frame whose whole
// picture changed for a moment the box stays where it was, and the
// direction goes on from the frame before the change; over a frame the
// camera smeared the box was carried by its shift. Either box is in doubt.
跟踪帧结果 暂缓结果(const 跟踪工作帧& 帧, 流式方向状态& s, double total) {
    跟踪帧结果参数 p = 未测量结果(帧, s, total);
    const 跟踪质量状态 state = s.质量状态机.暂缓();
    // The look is checked on the first step after the change.
    s.模板调度.当前间隔 = 1;
    p.质量状态 = state;
    p.质量等级 = 质量等级(state);
    p.帧状态 = 跟踪帧状态::低置信度;
    p.目标位置 = 归一化像素框(s.当前框, double(帧.宽度()), double(帧.高度()));
    p.是否丢失 = !p.目标位置;
    return 跟踪帧结果::创建(p);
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
    s.当前帧亮度 = s.模板帧亮度 = 画面亮度(初始帧);
    s.起始帧 = 初始帧;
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

namespace {

// The target as the motion model sees it now, turned with it.
struct 目标预测 {
    std::vector<跟踪特征对应> 内点;
    std::optional<旋转门控结果> 门控;
    double 转角 = 0;  // the accumulated turn after the step
    std::optional<转动框> 目标;
    cv::Rect2d 外框{0, 0, 0, 0};  // the target's outline, not clipped to the picture
    cv::Rect2d 框{0, 0, 0, 0};    // the outline's part inside the picture
    bool 可用 = false;
};

目标预测 预测目标(const 运动测量& m, const 流式方向状态& S, const cv::Rect2d& frameRect) {
    目标预测 p;
    p.转角 = S.累计旋转弧度;
    if (!m.估计) return p;
    for (auto k : m.估计->内点索引) p.内点.push_back(m.有效[size_t(k)]);
    p.门控 = 目标框变换门控器::门控旋转(m.估计->变换, int64_t(m.有效.size()), int64_t(p.内点.size()), m.平均误差,
                                        m.估计->残差, S.目标中心);
    // The oriented box moved by the gated similarity. Its outline, not the
    // outline of the last outline turned again, so that a turning target
    // does not inflate the box a little more with every frame.
    p.转角 = S.累计旋转弧度 + p.门控->应用旋转弧度;
    const double k = S.尺度稳定器.当前尺度 * m.估计->变换.缩放;
    p.目标 = 转动框{p.门控->变换.应用(S.目标中心), S.初始框尺寸 * k, p.转角};
    p.外框 = 转动外框(p.目标->中心, p.目标->尺寸.width, p.目标->尺寸.height, p.转角);
    p.框 = 矩形工具::交集(p.外框, frameRect);
    p.可用 = p.框.width > 1 && p.框.height > 1;
    return p;
}

// The picture's light against the light of the frame the templates were cut from.
double 画面增益(const 流式方向状态& S, double brightness) {
    return S.模板帧亮度 > 1 ? brightness / S.模板帧亮度 : 1.0;
}

double 最高模板分数(const 流式方向状态& S) { return std::max(S.最近原始模板分数, S.最近自适应模板分数); }
double 最低模板分数(const 流式方向状态& S) { return std::min(S.最近原始模板分数, S.最近自适应模板分数); }

const std::vector<bool>* 目标样本(const 流式方向状态& S) { return S.目标样本.empty() ? nullptr : &S.目标样本; }

// The look of the box: both templates against the turned box, on the
// target's samples.
模板验证结果 比较外观(const 跟踪工作帧& 帧, const 流式方向状态& S, const 转动框& box, double brightness) {
    return 模板验证器::验证(帧, S.原始模板, S.自适应模板, box, box.中心 - S.目标中心, 画面增益(S, brightness),
                            目标样本(S));
}

// Only the part inside the picture is compared: a target leaving the
// picture has not changed its look, and with too little of it inside the
// look is not judged at all (the last scores stand). True when judged.
bool 采纳外观(流式方向状态& S, const 模板验证结果& scores) {
    if (!scores.可判断()) return false;
    S.最近原始模板分数 = scores.原始模板分数;
    S.最近自适应模板分数 = scores.自适应模板分数;
    S.最近相符比例 = scores.相符比例;
    S.最近平坦比例 = scores.平坦比例;
    return true;
}

// A search finds the place about the box whose look holds best, and about
// a fast target that shed its points the background half resembles it
// too: from a place found at a look well under the one the box was last
// vouched at, the box walked from one such patch to the next, each found
// at .5-.6 and reported good hundreds of pixels off the target, its fresh
// points following the background firmly. So a box a search moved to a
// place whose look holds less firmly than within a margin of the vouched
// look (or than a template is learned from) is suspected until a look
// judged at the box holds that firmly again.
constexpr double 找回外观余量 = 0.15;

// A place far from every estimate of the target's motion owes the vouched
// look itself, less the margin, however firmly a template is learned from:
// the wider a search, the likelier a patch of background matches there.
double 找回所欠外观(const 流式方向状态& S, bool far = false) {
    const double vouched = S.担保最高外观 - 找回外观余量;
    return far ? vouched : std::min(vouched, S.配置.模板更新最低相似度);
}

void 记录找回外观(流式方向状态& S, const 模板验证结果& scores, bool far = false) {
    const double owed = 找回所欠外观(S, far);
    if (scores.可判断() && scores.最高分数() < owed) S.找回欠外观 = std::max(S.找回欠外观.value_or(0.0), owed);
}

// A place a search found holds the target's look, and so does a copy of
// the target: an identical card passing over the target took the box's
// last points while covering four fifths of it, the search of the step
// with no motion found the look there at .8, and the fresh points cut
// there followed the card off the target, reported good, while nothing of
// the target showed where it was last vouched at. What the look cannot
// tell, the motion does: a box the search of a step with no motion moved
// (or the search about the box, where the look had failed at a box not
// flat on an earlier step too since the last one reported good: something
// with the target's texture passing over it) is reported suspected until,
// a few steps on, it has gone about where the target's speed before (over
// the steps that vouched) takes it. One that went elsewhere (with the
// copy, which came over the target at a pace of its own) stays suspected
// over as many steps as the copy watch lasts, or until a search finds a
// place again. Not a place found while the box is carried through a pan
// (a quarter of the target's side or more): the speed the steps before
// vouched at took in the camera's as the pan began, and a target moving
// on its own, found again on the target, was suspected to the end of the
// run. Nor is the box held to that speed once a pan has moved the picture
// as far before it is shown: the points follow part of the pan by
// themselves, and the camera's share of the box's move is not known.
constexpr int64_t 找回动向步数 = 10;

// A shake moves the picture a few pixels each way, a pan far one way.
bool 画面远移(const 流式方向状态& S, double distance) {
    return distance >= 0.25 * std::min(S.初始框尺寸.width, S.初始框尺寸.height) * S.担保尺度;
}

void 待证找回动向(流式方向状态& S, cv::Point2d centre) {
    if (S.副本.最近担保 && !画面远移(S, S.镜头带动距离))
        S.找回待证 = 流式方向状态::找回动向{centre, S.副本.最近担保->速度, S.帧序号};
}

void 画面移过(流式方向状态& S, cv::Point2d shift) {
    auto& w = *S.找回待证;
    w.画面位移 += shift;
    if (画面远移(S, cv::norm(w.画面位移))) S.找回待证.reset();
}

bool 找回动向未证(流式方向状态& S, cv::Point2d centre, double scale) {
    if (!S.找回待证) return false;
    auto& w = *S.找回待证;
    const int64_t n = S.帧序号 - w.序号;
    if (n >= 副本守望::最长守望步数) {
        S.找回待证.reset();
        return false;
    }
    if (w.不符) return true;
    if (n < 找回动向步数) return true;
    // A shake moves target and box alike; the speed, weighed over the
    // vouched steps, is off by a shake's share of a fast target's pace.
    const double side = std::min(S.初始框尺寸.width, S.初始框尺寸.height) * scale;
    const double allowed = 0.15 * side + 0.25 * cv::norm(w.速度) * double(n);
    if (cv::norm(centre - (w.起点 + w.速度 * double(n))) <= allowed) {
        S.找回待证.reset();
        return false;
    }
    w.不符 = true;
    return true;
}

// The step's look check: when it is due, what it found and where.
struct 外观检查 {
    bool 按期 = false;
    // Besides its schedule, the look is checked whenever most of the points
    // stopped following (something covering the target, the target turning
    // away): such a step is where a stale score would call a lost box good.
    // That check waits for the stabilized box, since the motion model of
    // such a step is the least to be trusted.
    bool 强制 = false;
    std::optional<模板局部校正结果> 校正;
    std::optional<cv::Point2d> 判断位置;  // where this step's look was judged, when it was
    // The target was found again after the box was carried through a pan.
    bool 带动后找回 = false;
    double 耗时 = 0;

    bool 到期() const { return 按期 || 强制; }
};

// From this turn on (3 deg) the template search turns with the target.
constexpr double 最小转动校正弧度 = 3 * CV_PI / 180;

// The scheduled check. The templates are compared in the target's own
// frame, turned and scaled as the motion model has it: compared on the
// upright outline they lose the target within a few degrees of turn and
// then match a turned target no better than anything else.
外观检查 按期检查外观(const 跟踪工作帧& 帧, 流式方向状态& S, const 运动测量& m, const 目标预测& p,
                      double brightness) {
    const auto tt = Clock::now();
    外观检查 look;
    look.按期 = S.模板调度.是否到期(S.帧序号);
    look.强制 = !look.按期 && 2 * int64_t(m.有效.size()) < S.特征点数量();
    if (look.按期 && m.估计 && p.可用) {
        if (采纳外观(S, 比较外观(帧, S, *p.目标, brightness)))
            look.判断位置 = p.目标->中心;
        // The local search compares the whole template with regions inside
        // the picture, so it can only mislead once the target is partly out.
        if (矩形工具::完全在内(p.外框, {double(帧.宽度()), double(帧.高度())})) {
            const double radius = std::clamp(0.28 * std::min(p.框.width, p.框.height), 18.0, 48.0);
            // A template holding background in its corners, turned away
            // from the target's pose in it, is searched for in the target's
            // own frame, on the target's samples: on upright regions it
            // matches best some pixels off the target's centre, where the
            // turn and the corners' background line up, and the stabilizer
            // follows that. A template of the target alone, or one nearly
            // upright, is searched for on upright regions as it always was.
            look.校正 = (S.目标样本.empty() || std::abs(p.转角) < 最小转动校正弧度)
                            ? 模板验证器::局部校正(帧, S.原始模板, p.框, radius, 0.56)
                            : 模板验证器::局部校正(帧, S.原始模板, *p.目标, radius, 0.56, 目标样本(S));
        }
    }
    look.耗时 = 秒自(tt);
    return look;
}

void 记录后端(const 跟踪工作帧& 帧, 流式方向状态& S, const 光流处理统计& flow) {
    if (flow.实际后端 == S.实际后端 && flow.回退原因 == S.最近回退原因) return;
    跟踪启动诊断日志::实际后端(S.方向, 帧.帧编号, flow.实际后端, flow.回退原因);
    S.实际后端 = flow.实际后端;
    S.最近回退原因 = flow.回退原因;
}

// The box after the position and scale stabilizers.
struct 稳定框 {
    std::optional<位置稳定结果> 位置;
    std::optional<尺度稳定结果> 尺度;
    double 尺度耗时 = 0;
    cv::Rect2d 框;
    cv::Point2d 中心;
    double 应用尺度 = 1;
};

// The interval the stabilizers predict the step's motion over (negative
// going backward). The pictures tell the motion of one step, however far
// apart their times are: an interval longer than any frame's (a jump in the
// stream's times) counts as the last regular one, or else as a frame at 30
// fps; a speed times a jump of 1,000 s would put the target anywhere.
double 预测间隔(const 流式方向状态& S, const 跟踪工作帧& 帧) {
    const double dt = 帧.当前时间 - S.当前帧.当前时间;
    if (!(std::abs(dt) > 最长帧间隔)) return dt;
    const double regular = S.最近常规帧间隔 > 0 ? S.最近常规帧间隔 : 1.0 / 30;
    return dt < 0 ? -regular : regular;
}

// The evidence of the step both stabilizers weigh (only with an estimate).
template <class 输入>
void 填写证据(输入& in, const 流式方向状态& S, const 运动测量& m, const 目标预测& p, double Smax) {
    in.总特征点数 = S.特征点数量();
    in.有效特征点数 = int64_t(m.有效.size());
    in.内点数 = int64_t(p.内点.size());
    in.平均前后向误差 = m.平均误差;
    in.运动残差 = m.估计->残差;
    in.模板分数 = Smax;
}

稳定框 稳定目标框(const 跟踪工作帧& 帧, 流式方向状态& S, const 运动测量& m, const 目标预测& p,
                  const 外观检查& look) {
    稳定框 out{std::nullopt, std::nullopt, 0, S.当前框, S.目标中心, S.尺度稳定器.当前尺度};
    if (!m.估计) return out;
    const double W = double(帧.宽度()), H = double(帧.高度());
    const double Smax = 最高模板分数(S);
    // The stabilizer works on the whole target's outline, also where it
    // reaches past the picture; the box reported is its part inside.
    const cv::Rect2d previousOutline =
        转动外框(S.目标中心, S.初始框尺寸.width * S.尺度稳定器.当前尺度, S.初始框尺寸.height * S.尺度稳定器.当前尺度,
                 S.累计旋转弧度);
    位置稳定输入 in;
    in.前一框 = previousOutline;
    in.运动预测框 = p.外框;
    in.内点对应 = p.内点;
    填写证据(in, S, m, p, Smax);
    if (look.校正) {
        in.模板峰值清晰度 = look.校正->峰值清晰度;
        in.模板校正中心 = 矩形工具::中心(look.校正->区域);
    }
    in.当前时间 = 帧.当前时间;
    in.帧间隔 = 预测间隔(S, 帧);
    in.视频尺寸 = {W, H};
    // The turn the box takes (the gated one): a noisy turn the gate holds
    // back would otherwise scatter the points' votes.
    in.测量旋转弧度 = p.门控->应用旋转弧度;
    in.测量缩放 = m.估计->变换.缩放;
    out.位置 = S.位置稳定器.更新(in);
    out.中心 = out.位置->应用中心;
    out.框 = p.外框;
    out.框.x = out.中心.x - out.框.width / 2;
    out.框.y = out.中心.y - out.框.height / 2;

    const auto ts = Clock::now();
    尺度置信度输入 si;
    填写证据(si, S, m, p, Smax);
    si.帧间隔 = std::max(0.0, in.帧间隔);
    // Accumulated scales: the stabilizer smooths the target's size, not
    // the frame-to-frame factor (whose changes hide in its dead zone).
    const double predicted = S.尺度稳定器.当前尺度 * m.估计->变换.缩放;
    si.原始尺度 = S.累计测量尺度 * m.估计->变换.缩放;
    if (look.校正) {
        si.模板尺度 = predicted * look.校正->尺度;
        si.模板置信度 = std::clamp((look.校正->得分 + 1) * 0.5, 0.0, 1.0);
    }
    si.旋转置信度 = p.门控->置信度;
    out.尺度 = S.尺度稳定器.更新(si);
    const double a = out.尺度->应用尺度;
    if (std::isfinite(a) && a > 0) {
        out.应用尺度 = a;
        const cv::Rect2d outline = 转动外框(out.中心, S.初始框尺寸.width * a, S.初始框尺寸.height * a, p.转角);
        const double w = std::min(std::max(outline.width, 1.0), W), h = std::min(std::max(outline.height, 1.0), H);
        out.框 = cv::Rect2d(out.中心.x - w / 2, out.中心.y - h / 2, w, h);
    }
    out.框 = 矩形工具::交集(out.框, cv::Rect2d(0, 0, W, H));
    out.尺度耗时 = 秒自(ts);
    if (out.尺度->是否采用新尺度 || S.帧序号 % 15 == 0)
        跟踪启动诊断日志::目标框尺度(S.方向, 帧.帧编号, out.尺度->原始尺度, out.尺度->应用尺度, out.尺度->置信度,
                                     out.尺度->是否采用新尺度);
    return out;
}

// A scheduled check judged the motion model's box; where the stabilized box
// reported lies well away from it (the stabilizer holding back a jump after
// a loss), the look is judged again where the box is, so a look found
// elsewhere never vouches for it. The forced check is made here too.
void 在框处复核外观(const 跟踪工作帧& 帧, 流式方向状态& S, const 目标预测& p, const 稳定框& b, double brightness,
                    外观检查& look) {
    const cv::Size2d reportedSize = S.初始框尺寸 * b.应用尺度;
    const bool movedAway = look.判断位置 &&
                           cv::norm(b.中心 - *look.判断位置) > 0.25 * std::min(reportedSize.width, reportedSize.height);
    if (movedAway) look.判断位置.reset();
    if (!((look.强制 || movedAway) && b.框.width > 1 && b.框.height > 1)) return;
    const auto tf = Clock::now();
    if (采纳外观(S, 比较外观(帧, S, 转动框{b.中心, reportedSize, p.转角}, brightness)))
        look.判断位置 = b.中心;
    look.耗时 += 秒自(tf);
}

constexpr int64_t 最近确认步数 = 15;

// After a whip pan the target is where the whole picture's shift since
// `from` (the frame before the pan, where the target's centre and turn
// were `centre` and `turn`) takes it, give or take what the target moved
// on its own the while and what the smeared pictures let be told of the
// shift: within half the way the box was carried or the picture moved
// (on smeared pictures the shift is told short by a fifth and more, and a
// target moving by itself drifts from it). Where the shift cannot be told,
// about the box. At the pose the look last held at: the few points left
// over a smeared picture fit any turn and scale.
std::optional<就近找回结果> 平移后找回(const 跟踪工作帧& 帧, const 流式方向状态& S, const 稳定框& b,
                                    const 跟踪工作帧& from, cv::Point2d centre, double turn,
                                    const std::function<模板验证结果(const 转动框&)>& compare,
                                    cv::Point2d* estimate = nullptr) {
    const double near = 0.25 * std::min(S.初始框尺寸.width, S.初始框尺寸.height) * b.应用尺度;
    const auto whole = PellmarkParity镜头运动::估计平移(from, 帧);
    const cv::Point2d at = whole ? centre + *whole : b.中心;
    if (estimate) *estimate = at;
    const double moved = std::max(S.镜头带动距离, whole ? cv::norm(*whole) : 0.0);
    // Without a carry, only a move of the whole picture far beyond the
    // near search within half a second of that look is a pan (a shake is
    // looked for close by, and a picture drifting by a shake at a time over
    // seconds, the look lost the while, is no pan).
    if (S.镜头带动距离 == 0 &&
        !(S.确认后镜头移动 && moved >= 2 * near && S.帧序号 - S.确认序号 <= 最近确认步数))
        return std::nullopt;
    return 镜头带动后寻找({double(帧.宽度()), double(帧.高度())}, S.初始框尺寸, at, std::max(near, moved / 2),
                          S.外观确认尺度, turn, S.配置, compare);
}

// A look judged at the box that no longer resembles the target, by its score
// or by its parts, with no card over it (its parts are not flat), may be a
// box that slid a few pixels off a fast, blurred target: the look falls
// steeply with the offset there, the parts (a quarter of the target's side
// each) first, and a handful of blurred points carries the box no nearer,
// or lets its size drift. Or the box was thrown off it: two or three points
// left on a blurred target fit any motion, and one of them caught on the
// background moves the box past the target. So the target is looked for
// within a quarter of the box's shorter side around the box, around where
// the last step's motion, kept up, takes it, and around where the whole
// picture's shift over the step takes it, at sizes a little nearer the
// drawn one or the one the look last held at; where its look holds, the
// best such place takes the box, and the look stands judged at the box
// reported. Wider than that it would take a copy of the target passing by
// for it, except after a whip pan, whether the box was carried through it
// or its points followed part of the way (see 随镜头带动 and 平移后找回).
void 就近找回目标(const 跟踪工作帧& 帧, 流式方向状态& S, const 运动测量& m, 目标预测& p, 稳定框& b,
                  double brightness, 外观检查& look) {
    const 高精度跟踪配置& C = S.配置;
    if (!look.判断位置 || 外观相符(最高模板分数(S), S.最近相符比例, S.最近平坦比例, C) || S.最近平坦比例 > 0.5)
        return;
    const auto tf = Clock::now();
    // Compared as the look is (in the target's own frame, away from the
    // edges its move smears).
    std::vector<cv::Point2d> further{S.目标中心 + S.最近步位移};
    if (m.镜头位移) further.push_back(S.目标中心 + *m.镜头位移);
    const auto compare = [&](const 转动框& box) { return 比较外观(帧, S, box, brightness); };
    const cv::Size2d picture(double(帧.宽度()), double(帧.高度()));
    auto found = 就近寻找(picture, S.初始框尺寸, b.中心, further, b.应用尺度, S.外观确认尺度, p.转角, C, compare);
    // After a pan, from the last frame the look held firmly at: the box
    // may have left the target a step or two before the carry began (its
    // few points thrown off by the first smeared frame), or the points may
    // have followed part of the way and no carry begun at all. From the
    // frame before the carry where there is no such frame.
    bool afterPan = found && S.镜头带动距离 > 0;
    if (!found && (S.确认帧 || (S.镜头带动距离 > 0 && S.带动前帧))) {
        const bool firm = S.确认帧.has_value();
        found = 平移后找回(帧, S, b, firm ? *S.确认帧 : *S.带动前帧, firm ? S.确认中心 : S.带动前中心,
                           firm ? S.确认转角 : S.带动前转角, compare);
        if (found) p.转角 = firm ? S.确认转角 : S.带动前转角;
        afterPan = found.has_value();
    }
    // The speed the box was measured at through the pan was the camera's,
    // which has stopped.
    if (afterPan) {
        S.位置稳定器.当前速度 = {0, 0};
        look.带动后找回 = true;
    }
    if (found) {
        // The look failed at a box not flat, which would mark the watch's
        // look break, but the step is graded on the look found here. A
        // place further than the target could have gone since it was last
        // vouched for is a look-alike's: the break is marked at once, and
        // the box moved there is held to the target's way (找回动向未证).
        const double side = std::min(S.初始框尺寸.width, S.初始框尺寸.height) * S.担保尺度;
        if (S.副本.不可到达(found->中心, S.帧序号, S.近来步长, side)) S.副本.外观中断 = true;
        记录找回外观(S, found->外观);
        采纳外观(S, found->外观);
        if (S.副本.外观中断) 待证找回动向(S, found->中心);
        const cv::Size2d size = S.初始框尺寸 * found->尺度;
        b.框 = 矩形工具::交集(转动外框(found->中心, size.width, size.height, p.转角),
                              cv::Rect2d(0, 0, double(帧.宽度()), double(帧.高度())));
        b.中心 = found->中心;
        if (found->尺度 != b.应用尺度 || afterPan) {
            b.应用尺度 = found->尺度;
            S.尺度稳定器.重置(found->尺度);
        }
        // The scales the few points over the smeared pictures of a pan gave
        // are no measure of the target: left in the accumulated scale, they
        // would draw the box on to a size it never had. The step's own
        // factor is taken in when the direction advances.
        if (afterPan && m.估计 && m.估计->变换.缩放 > 0) S.累计测量尺度 = found->尺度 / m.估计->变换.缩放;
        S.位置稳定器.当前中心 = found->中心;
        look.判断位置 = found->中心;
    }
    look.耗时 += 秒自(tf);
}

// The look held firmly enough that something beside the box is the target
// rather than a patch of background that half resembles it.
constexpr double 副本最低分数 = 0.6;

// A place the search of a step with no motion picked may be a copy of the
// target: where the look failed at the box since it was last reported good
// (a copy passing over the target hides it, then takes the box's points
// with it), the place whose look holds is the copy as likely as the
// target, and fresh points cut there follow whichever it is; and, while a
// copy is watched, a place the watch would tell apart from the target's
// (see 副本处目标).
bool 找回处在副本(const 跟踪工作帧& 帧, const 流式方向状态& S, cv::Point2d at, double turn, double brightness) {
    const 副本守望& W = S.副本;
    if (W.担保中断 && W.外观中断) {
        // Unless the whole picture moved since the last firm look by half
        // the target's side or more: a pan, over whose smeared pictures the
        // look failed, and a copy passing by is not carried so far with it.
        if (!S.确认帧) return true;
        const auto whole = PellmarkParity镜头运动::估计平移(*S.确认帧, 帧);
        const cv::Size2d size = S.初始框尺寸 * S.担保尺度;
        return !(whole && cv::norm(*whole) >= 0.5 * std::min(size.width, size.height));
    }
    if (!W.守望位置) return false;
    const cv::Size2d size = S.初始框尺寸 * W.守望位置->尺度;
    const cv::Point2d speed = W.守望位置->速度;
    const auto compare = [&](const 转动框& box) {
        return 模板验证器::验证(帧, S.原始模板, S.自适应模板, box, speed, 画面增益(S, brightness), 目标样本(S));
    };
    return 副本处目标(W, S.帧序号, {double(帧.宽度()), double(帧.高度())}, at, size, turn, 副本最低分数, S.配置,
                      compare)
        .has_value();
}

// A step whose points found nothing at all (a fast blurred target shed the
// last of them, a whip pan smeared them away, the target moving on its own
// the while) has no motion to move the box by, and a box held where it was
// is off the target within a step or two, while nothing looks for it there:
// the look is judged, and the target looked for close by, only at a box a
// motion gave. So the target is looked for as 就近找回目标 does about where
// the last step's motion, kept up, takes it, about where it was and about
// where the whole picture's shift takes it; after a pan, where the shift
// since the last firm look takes it. Where its look holds as firmly as a
// template is learned from, the direction is advanced to the frame with
// the box there and points of its own, and the step, which measured
// nothing, stands in doubt.
bool 失点后找回(const 跟踪工作帧& 帧, 流式方向状态& S, const 运动测量& m, double brightness) {
    const 高精度跟踪配置& C = S.配置;
    if (m.估计) return false;
    const cv::Size2d picture(double(帧.宽度()), double(帧.高度()));
    const auto compare = [&](const 转动框& box) { return 比较外观(帧, S, box, brightness); };
    std::vector<cv::Point2d> further{S.目标中心};
    if (m.画面位移) further.push_back(S.目标中心 + *m.画面位移);
    // At the size last reported good: a blurred target's look hardly tells
    // its size, and fresh points cut at a size the box had slid to would
    // hold it there.
    const double k = S.担保尺度;
    double turn = S.累计旋转弧度;
    auto found = 就近寻找(picture, S.初始框尺寸, S.目标中心 + S.最近步位移, further, k, S.外观确认尺度, turn, C,
                          compare);
    if (found && found->外观.最高分数() < C.模板更新最低相似度) found.reset();
    const bool afterPan = S.镜头带动距离 > 0 || m.画面位移.has_value();
    if (!found && afterPan && (S.确认帧 || S.带动前帧)) {
        const bool firm = S.确认帧.has_value();
        const 稳定框 b{std::nullopt, std::nullopt, 0, S.当前框, S.目标中心, k};
        cv::Point2d shifted;
        found = 平移后找回(帧, S, b, firm ? *S.确认帧 : *S.带动前帧, firm ? S.确认中心 : S.带动前中心,
                           firm ? S.确认转角 : S.带动前转角, compare, &shifted);
        if (found) turn = firm ? S.确认转角 : S.带动前转角;
        further.push_back(shifted);
    }
    if (!found || 找回处在副本(帧, S, found->中心, turn, brightness)) return false;
    further.push_back(S.目标中心 + S.最近步位移);
    const double near = 0.25 * std::min(S.初始框尺寸.width, S.初始框尺寸.height) * k;
    const bool far = std::all_of(further.begin(), further.end(),
                                 [&](cv::Point2d c) { return cv::norm(found->中心 - c) > near; });
    const cv::Size2d size = S.初始框尺寸 * found->尺度;
    const cv::Rect2d box =
        矩形工具::交集(转动外框(found->中心, size.width, size.height, turn), {0, 0, picture.width, picture.height});
    if (!归一化像素框(box, picture.width, picture.height) || box.width <= 1 || box.height <= 1) return false;
    auto fresh = 特征点检测器::检测(帧, C, S.方向, S.OpenCV真实性统计, box).点;
    const auto maxFeatures = size_t(std::max<int64_t>(0, C.最大特征点数));
    if (fresh.size() > maxFeatures) fresh.resize(maxFeatures);
    if (fresh.empty()) return false;
    记录找回外观(S, found->外观, far);
    采纳外观(S, found->外观);
    待证找回动向(S, found->中心);
    S.最近步位移 = found->中心 - S.目标中心;
    S.近来步长 = 0.7 * S.近来步长 + 0.3 * cv::norm(S.最近步位移);
    S.目标中心 = found->中心;
    S.累计旋转弧度 = turn;
    if (found->尺度 != S.尺度稳定器.当前尺度 || afterPan) {
        S.尺度稳定器.重置(found->尺度);
        S.累计测量尺度 = found->尺度;
    }
    S.当前框 = box;
    S.当前特征点 = std::move(fresh);
    S.当前帧 = 帧;
    S.当前帧亮度 = brightness;
    S.位置稳定器.当前中心 = found->中心;
    if (afterPan) S.位置稳定器.当前速度 = {0, 0};
    S.位置稳定器.上次时间 = 帧.当前时间;
    ++S.帧序号;
    return true;
}

// Most of the points follow the box as one: enough inliers for a motion, and
// at least half of the points the step began with.
bool 点随目标(const 流式方向状态& S, const 目标预测& p) {
    const auto inliers = int64_t(p.内点.size());
    return inliers >= 2 * S.配置.最小内点数 && 2 * inliers >= S.特征点数量();
}

// The step's grade and the quality machine's state after it.
struct 质量判定 {
    bool 框可用 = false;
    bool 外观成立 = false;
    跟踪质量报告 报告;
    std::optional<归一化跟踪框> 归一化框;
    跟踪质量状态 先前状态 = 跟踪质量状态::good;
    跟踪质量状态 状态 = 跟踪质量状态::good;
    // What the step reports: the machine's state, or suspected where the
    // box was found covered (框被覆盖) or on a copy of the target (框在副本),
    // or a warning where it may be (副本守望::起初离开).
    跟踪质量状态 报告状态 = 跟踪质量状态::good;
    // Reported so for the watch or for its size alone; the box vouches for
    // the watch as it did.
    bool 守望降级 = false;
};

// The grade stands on the points and on a look checked every few steps:
// something creeping over the target a few pixels a frame leaves the points
// following the part still in view, while the look judged by most of its
// parts still holds at two thirds covered. So every confident step compares
// the box with the templates once more, to grade it only, and asks more of
// its parts: a box found covered is reported as suspected, while the
// machine, the scores and the templates go on as they were. Fed to the
// machine this comparison would end runs at blurred or half-visible frames;
// as a grade it ends none.
// The parts (a 4 x 4 grid) that the edge of a cover crosses still match in
// part, a row or a column of them: a box whose look matches in fewer
// than 0.4 + 0.25 of its parts may have less than 40 % of the target in view.
constexpr double 最低无遮挡相符比例 = 0.65;

bool 框被覆盖(const 跟踪工作帧& 帧, const 流式方向状态& S, const 目标预测& p, const 稳定框& b, double brightness) {
    const 高精度跟踪配置& C = S.配置;
    const auto scores = 比较外观(帧, S, 转动框{b.中心, S.初始框尺寸 * b.应用尺度, p.转角}, brightness);
    if (!scores.可判断()) return false;
    return scores.最高分数() < C.模板最低相似度 || scores.相符比例 < 最低无遮挡相符比例 || scores.平坦比例 > 0.5;
}

bool 框在副本(const 跟踪工作帧& 帧, 流式方向状态& S, const 目标预测& p, const 稳定框& b, double brightness) {
    // Judged as blurred by the watched target's own speed, not by the way
    // from the box to the place looked at.
    if (!S.副本.守望位置) return false;
    const cv::Point2d speed = S.副本.守望位置->速度;
    const auto compare = [&](const 转动框& box) {
        return 模板验证器::验证(帧, S.原始模板, S.自适应模板, box, speed, 画面增益(S, brightness), 目标样本(S));
    };
    // At the size the target was vouched at: a box riding the copy may have
    // grown or shrunk on the way.
    const auto target = 副本处目标(S.副本, S.帧序号, {double(帧.宽度()), double(帧.高度())}, b.中心,
                                   S.初始框尺寸 * S.副本.守望位置->尺度, p.转角, 副本最低分数, S.配置, compare);
    if (target) S.副本.跟随(*target, S.帧序号);
    return target.has_value();
}

// A blurred target's look hardly tells its size: a box whose size slid a
// few per cent a step, over steps that vouched or not, to half the target's
// area held a look as good as at the target's own size, and the learning
// template took in the smaller box the while. A box more than
// 担保尺度容差 off the size last reported good is vouched for only where
// the drawn template, compared at the box's own size, matches clearly better
// than at that one, or the look no longer holds there: a target that really
// grew or shrank matches at its old size far worse, a box that ran away
// does not.
constexpr double 担保尺度容差 = 1.05;
constexpr double 尺度外观余量 = 0.03;
constexpr double 最大无外观缩小 = 0.5;

bool 尺度无外观支持(const 跟踪工作帧& 帧, const 流式方向状态& S, const 目标预测& p, const 稳定框& b,
                    double brightness) {
    const double ratio = b.应用尺度 / S.担保尺度;
    if (!(S.担保尺度 > 0) || (ratio <= 担保尺度容差 && ratio >= 1 / 担保尺度容差)) return false;
    const auto here = 比较外观(帧, S, 转动框{b.中心, S.初始框尺寸 * b.应用尺度, p.转角}, brightness);
    const auto vouched = 比较外观(帧, S, 转动框{b.中心, S.初始框尺寸 * S.担保尺度, p.转角}, brightness);
    if (!here.可判断() || !vouched.可判断()) return false;
    // A box that shrank to half the area or less on its points may have
    // slid onto a part of the target, whose look at the old size then fails
    // too: it vouches only where the drawn template (which learns nothing
    // from the part) matches it as well as it matched the box vouched.
    if (ratio * ratio <= 最大无外观缩小 && here.原始模板分数 < S.担保外观) return true;
    return 外观相符(vouched.最高分数(), vouched.相符比例, vouched.平坦比例, S.配置) &&
           here.原始模板分数 < vouched.原始模板分数 + 尺度外观余量;
}

质量判定 判定质量(const 跟踪工作帧& 帧, 流式方向状态& S, const 运动测量& m, const 目标预测& p, const 稳定框& b,
                  外观检查& look, double brightness) {
    const 高精度跟踪配置& C = S.配置;
    质量判定 q;
    q.框可用 = m.估计 && b.框.width > 1 && b.框.height > 1;
    // Neither template resembles what the box holds (a card over the target,
    // a box that slid off it), or most of the target's parts no longer do (a
    // card over most of it): the box is no longer the target's, however well
    // its points follow whatever is there now.
    // A card over most of the target leaves the box flat where the target
    // had texture, even where the coarse parts still resemble it.
    q.外观成立 = 外观相符(最高模板分数(S), S.最近相符比例, S.最近平坦比例, C);
    // The look was judged on this step at the box reported.
    const bool lookConfirmed = look.判断位置.has_value() && q.外观成立;
    if (lookConfirmed && !(最高模板分数(S) < C.模板更新最低相似度)) {
        S.外观确认尺度 = b.应用尺度;
        S.确认帧 = 帧;
        S.确认中心 = b.中心;
        S.确认转角 = p.转角;
        S.确认序号 = S.帧序号;
        S.确认后镜头移动 = false;
        // A pan is over once the points follow without the camera's help.
        if (!m.镜头位移) {
            S.镜头带动距离 = 0;
            S.带动前帧.reset();
        }
    }

    跟踪质量输入 qi;
    qi.总特征点数 = S.特征点数量();
    qi.有效特征点数 = int64_t(m.有效.size());
    qi.内点数 = int64_t(p.内点.size());
    qi.平均前后向误差 = m.平均误差;
    qi.模板分数 = 最低模板分数(S);
    qi.运动残差 = m.估计 ? m.估计->残差 : kInf;
    q.报告 = 跟踪质量评估器::评估(qi, C);
    if (q.框可用) q.归一化框 = 归一化像素框(b.框, double(帧.宽度()), double(帧.高度()));
    q.先前状态 = S.质量状态机.当前状态;
    // A card over the target leaves the box flat where the target had
    // texture; a copy passing over it brings the target's own texture.
    if (look.判断位置 && !q.外观成立 && !(S.最近平坦比例 > 0.5)) S.副本.外观中断 = true;
    // While the template's cells are still being told apart, a look that
    // fails on a box its points follow as one may be the background the
    // drawn box holds, which a shake moves against the target within a
    // step or two: such steps do not confirm the loss before the cells
    // are told (see 模板背景区分), and are suspected the while.
    const bool untold = 背景区分中(S) && !q.外观成立 && 点随目标(S, p);
    // Nor does a step whose look, judged at the very box it reports, holds
    // as firmly as a template is learned from: fresh points on a fast,
    // blurred target fail the forward-backward check and fit the motion
    // loosely wherever the box is, and five such steps ended runs with the
    // box on the target at a look of .9. Such a step is graded as any bad
    // step is, short of the loss: suspected at once, it left the next steps
    // suspected on the target, and the loss was confirmed there.
    const bool held = lookConfirmed && !(最高模板分数(S) < C.模板更新最低相似度);
    q.状态 = S.质量状态机.更新(q.报告, q.归一化框.has_value() && q.外观成立, C, lookConfirmed, !untold && !held,
                               untold);
    if (look.到期()) S.模板调度.调整(q.状态, m.残差(), C, 最高模板分数(S));
    q.报告状态 = q.状态;
    const bool confident = q.状态 == 跟踪质量状态::good || q.状态 == 跟踪质量状态::warning;
    if (confident && q.归一化框) {
        const auto tf = Clock::now();
        const bool covered = 框被覆盖(帧, S, p, b, brightness);
        // The step that would vouch again begins the watch, and is judged by it.
        if (!covered && q.状态 == 跟踪质量状态::good)
            S.副本.开始守望(S.帧序号, std::min(S.初始框尺寸.width, S.初始框尺寸.height) * S.担保尺度);
        const double side = std::min(S.初始框尺寸.width, S.初始框尺寸.height);
        if (covered || 框在副本(帧, S, p, b, brightness) || S.副本.仍在副本(S.帧序号, b.中心, side * b.应用尺度))
            q.报告状态 = 跟踪质量状态::suspectedLost;
        else if (const double left = S.副本.起初离开(S.帧序号, b.中心, side * b.应用尺度);
                 left > 0.5 || (left > 0.25 && q.报告状态 == 跟踪质量状态::good)) {
            q.守望降级 = q.报告状态 == 跟踪质量状态::good;
            q.报告状态 = left > 0.5 ? 跟踪质量状态::suspectedLost : 跟踪质量状态::warning;
            if (left > 0.5) S.副本.起初离去 = true;
        } else if (const double gone = S.副本.离去未回(S.帧序号, b.中心, side * b.应用尺度);
                   gone > 0.75 || (gone > 0.5 && q.报告状态 == 跟踪质量状态::good)) {
            q.守望降级 = q.报告状态 == 跟踪质量状态::good;
            q.报告状态 = gone > 0.75 ? 跟踪质量状态::suspectedLost : 跟踪质量状态::warning;
        }
        if (q.报告状态 == 跟踪质量状态::good && 尺度无外观支持(帧, S, p, b, brightness)) {
            q.守望降级 = true;
            q.报告状态 = 跟踪质量状态::warning;
        }
        look.耗时 += 秒自(tf);
    }
    if (S.找回欠外观 && lookConfirmed && 最高模板分数(S) >= *S.找回欠外观) S.找回欠外观.reset();
    const bool unproven = q.归一化框 && 找回动向未证(S, b.中心, b.应用尺度);
    if ((S.找回欠外观 || unproven) && (q.报告状态 == 跟踪质量状态::good || q.报告状态 == 跟踪质量状态::warning)) {
        q.守望降级 = false;
        q.报告状态 = 跟踪质量状态::suspectedLost;
    }
    return q;
}

// A step whose box most points follow tells which of the template's cells
// move with the target and which stay with the picture behind it, whatever
// its look: the look of a box drawn loosely around a turned target fails
// for the very background it holds, and waiting for a step it holds at
// left the cells untold while the loss was confirmed. A cell over a card
// passing by matches neither the template nor the picture behind and
// tells nothing.
void 区分模板背景(const 跟踪工作帧& 帧, 流式方向状态& S, const 目标预测& p, const 稳定框& b, const 质量判定& q) {
    const bool sure = q.状态 != 跟踪质量状态::confirmedLost && q.归一化框 && 点随目标(S, p);
    记录模板背景(帧, S, 转动框{b.中心, S.初始框尺寸 * b.应用尺度, p.转角}, sure);
}

// The inliers' end points, topped up by a fresh detection when they thinned out.
std::vector<cv::Point2d> 刷新特征点(const 跟踪工作帧& 帧, const 流式方向状态& S, const 运动测量& m,
                                    const 目标预测& p, const 稳定框& b, const 外观检查& look, const 质量判定& q) {
    const 高精度跟踪配置& C = S.配置;
    const auto maxFeatures = size_t(std::max<int64_t>(0, C.最大特征点数));
    // The points carried through a pan sit where the camera's shift, told
    // roughly, put them: where the target was found again they give way to
    // points of its own.
    if (look.带动后找回 && q.外观成立 && q.框可用) {
        auto fresh = 特征点检测器::检测(帧, C, S.方向, S.OpenCV真实性统计, b.框).点;
        if (fresh.size() > maxFeatures) fresh.resize(maxFeatures);
        if (!fresh.empty()) return fresh;
    }
    std::vector<cv::Point2d> refreshed;
    for (const auto& c : p.内点) refreshed.push_back(c.结束点);
    // A step whose points mostly stopped following, with its look just
    // confirmed at the box it reports, finds new points at once: a fast,
    // blurred target sheds its points within a few frames, and waiting for
    // the next scheduled detection leaves it with none to follow.
    const bool confirmedNow = look.强制 && q.外观成立 && q.框可用;
    if ((S.帧序号 % std::max<int64_t>(1, C.特征重新检测间隔) == 0 || confirmedNow) &&
        int64_t(refreshed.size()) < C.重新检测最低特征点数 && q.报告.质量 >= C.重新检测最低质量 && q.外观成立) {
        const auto detection = 特征点检测器::检测(帧, C, S.方向, S.OpenCV真实性统计, m.估计 ? b.框 : S.当前框);
        const double minDistance2 = C.特征最小间距 * C.特征最小间距;
        for (const auto& pt : detection.点) {
            if (refreshed.size() >= maxFeatures) break;
            const bool near = std::any_of(refreshed.begin(), refreshed.end(), [&](const cv::Point2d& o) {
                return (pt.x - o.x) * (pt.x - o.x) + (pt.y - o.y) * (pt.y - o.y) < minDistance2;
            });
            if (!near) refreshed.push_back(pt);
        }
    }
    if (refreshed.size() > maxFeatures) refreshed.resize(maxFeatures);
    return refreshed;
}

void 记录质量(const 跟踪工作帧& 帧, const 流式方向状态& S, const cv::Rect2d& region, const 运动测量& m,
              const 目标预测& p, const 稳定框& b, const 质量判定& q) {
    if (q.状态 == q.先前状态 && q.状态 == 跟踪质量状态::good) return;
    跟踪启动诊断日志::跟踪质量记录 r;
    r.方向 = S.方向;
    r.帧 = 帧.帧编号;
    r.状态 = q.状态;
    r.质量 = q.报告.质量;
    r.等级 = q.报告.等级;
    r.特征点 = S.特征点数量();
    r.有效特征点 = int64_t(m.有效.size());
    r.内点 = int64_t(p.内点.size());
    r.光流后端 = m.光流.实际后端;
    if (S.OpenCV真实性统计) r.真实性 = S.OpenCV真实性统计->方向快照(S.方向);
    r.前后向误差 = m.平均误差;
    r.模板分数 = 最低模板分数(S);
    r.运动残差 = m.估计 ? m.估计->残差 : kInf;
    if (b.尺度) r.尺度置信度 = b.尺度->置信度;
    const double sr[4] = {region.x, region.y, region.width, region.height};
    const double bx[4] = {b.框.x, b.框.y, b.框.width, b.框.height};
    std::copy(sr, sr + 4, r.搜索区域);
    std::copy(bx, bx + 4, r.目标框);
    r.目标框可用 = q.框可用;
    r.工作宽 = double(帧.宽度());
    r.工作高 = double(帧.高度());
    if (b.位置) r.位置 = b.位置->诊断();
    跟踪启动诊断日志::跟踪质量(r);
}

// The fields every graded result carries.
跟踪帧结果参数 结果参数(const 跟踪工作帧& 帧, const 流式方向状态& S, const 运动测量& m, const 目标预测& p,
                        const 稳定框& b, const 外观检查& look, const 质量判定& q, const 跟踪帧耗时统计& timings) {
    跟踪帧结果参数 r;
    r.帧编号 = 帧.帧编号;
    r.当前时间 = 帧.当前时间;
    r.跟踪置信度 = q.报告.质量;
    r.处理进度 = 占位进度(S, 帧.当前时间);
    r.方向来源 = S.方向;
    r.特征点数量 = S.特征点数量();
    r.有效特征点数量 = int64_t(m.有效.size());
    r.内点数量 = int64_t(p.内点.size());
    r.前后向误差 = m.平均误差;
    r.模板分数 = 最高模板分数(S);
    r.运动残差 = m.残差();
    r.跟踪质量 = q.报告.质量;
    r.质量状态 = q.报告状态;
    r.质量等级 = 质量等级(q.报告状态);
    r.性能统计 = timings;
    r.实际后端 = m.光流.实际后端;
    if (b.尺度) {
        r.原始尺度 = b.尺度->原始尺度;
        r.估计尺度 = b.尺度->估计尺度;
        r.应用尺度 = b.尺度->应用尺度;
        r.尺度置信度 = b.尺度->置信度;
        r.尺度内点数量 = b.尺度->内点数量;
        r.尺度残差 = b.尺度->残差;
    }
    if (b.位置) r.位置诊断 = b.位置->诊断();
    if (p.门控) r.旋转置信度 = p.门控->置信度;
    if (look.校正) r.模板局部校正得分 = look.校正->得分;
    r.回退原因 = m.光流.回退原因;
    return r;
}

// The result's box and state, and the direction advanced (or ended) by the step.
void 推进状态(const 跟踪工作帧& 帧, 流式方向状态& S, const 运动测量& m, const 目标预测& p, const 稳定框& b,
              const 质量判定& q, double brightness, std::vector<cv::Point2d> refreshed, 跟踪帧结果参数& r) {
    const 高精度跟踪配置& C = S.配置;
    const 跟踪帧状态 graded = 质量等级(q.报告状态) == 跟踪质量等级::good ? 跟踪帧状态::跟踪中 : 跟踪帧状态::低置信度;
    if (q.状态 == 跟踪质量状态::confirmedLost) {
        S.已失败 = true;
        r.帧状态 = 跟踪帧状态::目标丢失;
        r.是否丢失 = true;
        r.质量等级 = 跟踪质量等级::lost;
    } else if (q.归一化框) {
        if (q.状态 == 跟踪质量状态::good && 最高模板分数(S) >= C.模板更新最低相似度) {
            // Cut only where the whole target is inside (提取 refuses it otherwise).
            const 转动框 target{b.中心, S.初始框尺寸 * b.应用尺度, p.转角};
            if (auto fresh = 灰度模板::提取(帧, C.模板尺寸, target)) S.自适应模板 = S.自适应模板.混合更新(*fresh, 0.08);
        }
        if (q.报告状态 == 跟踪质量状态::good) {
            S.担保尺度 = b.应用尺度;
            S.担保外观 = S.最近原始模板分数;
            S.担保最高外观 = 最高模板分数(S);
        }
        const bool vouched = q.报告状态 == 跟踪质量状态::good || q.守望降级;
        S.副本.记录(b.中心, b.中心 - S.目标中心, b.应用尺度, S.帧序号, vouched);
        r.目标位置 = q.归一化框;
        r.帧状态 = graded;
        r.是否丢失 = 质量等级(q.状态) == 跟踪质量等级::lost;
        S.当前帧 = 帧;
        S.当前帧亮度 = brightness;
        S.当前框 = b.框;
        S.最近步位移 = b.中心 - S.目标中心;
        // A target turning in place moves its outline by the turn times its
        // half diagonal, its centre hardly at all.
        const cv::Size2d size = S.初始框尺寸 * b.应用尺度;
        const double turned = std::abs(p.转角 - S.累计旋转弧度) * 0.5 * std::hypot(size.width, size.height);
        S.近来步长 = 0.7 * S.近来步长 + 0.3 * (cv::norm(S.最近步位移) + turned);
        S.目标中心 = b.中心;
        S.累计旋转弧度 = p.转角;
        if (m.估计) S.累计测量尺度 *= m.估计->变换.缩放;
        if (!refreshed.empty()) S.当前特征点 = std::move(refreshed);
        ++S.帧序号;
    } else {
        r.目标位置 = 归一化像素框(m.估计 ? b.框 : S.当前框, double(帧.宽度()), double(帧.高度()));
        r.是否丢失 = true;
        r.帧状态 = graded;
        S.副本.记录(S.目标中心, {}, 1, S.帧序号, false);
        S.当前帧 = 帧;
        S.当前帧亮度 = brightness;
        ++S.帧序号;
    }
}

}  // namespace

// The step by phase: measure the motion, predict the target, check its look
// when due, stabilize the box (and judge the look again where it ended up),
// grade the step, refresh the points, log, and advance the direction.
跟踪帧结果 处理帧(const 跟踪工作帧& 帧, 流式方向状态& S) {
    const auto t0 = Clock::now();
    if (S.已失败) return 丢失结果(帧, S, 秒自(t0));
    const cv::Rect2d frameRect(0, 0, double(帧.宽度()), double(帧.高度()));
    const cv::Rect2d region = S.搜索区域();

    // A brief change of the whole picture tells nothing of the target: the
    // flow and the look compare grey levels, and after a flash the target
    // is where it was, not lost.
    const double brightness = 画面亮度(帧);
    if (S.画面变化帧数 < 最长画面变化帧数 && 画面整体变化(S.当前帧, S.当前帧亮度, 帧, brightness)) {
        ++S.画面变化帧数;
        return 暂缓结果(帧, S, 秒自(t0));
    }
    S.画面变化帧数 = 0;
    if (const double dt = std::abs(帧.当前时间 - S.当前帧.当前时间); dt > 0 && dt <= 最长帧间隔)
        S.最近常规帧间隔 = dt;
    const 运动测量 motion = 测量运动(帧, S, region);
    目标预测 predicted = 预测目标(motion, S, frameRect);
    // Where the look holds at the box a handful of points give (a change of
    // light, a shake), they measured the target, and the camera's shift
    // does not overrule them; fewer than that fit any motion.
    const auto lookThere = [&] {
        if (!predicted.可用 || motion.内点数() < 2 * S.配置.最小内点数) return false;
        const auto scores = 比较外观(帧, S, *predicted.目标, brightness);
        return scores.可判断() && 外观相符(scores.最高分数(), scores.相符比例, scores.平坦比例, S.配置);
    };
    if (motion.画面位移) {
        S.确认后镜头移动 = true;
        S.副本.担保后画面位移 += cv::norm(*motion.画面位移);
    }
    if (motion.画面位移 && S.找回待证 && !S.找回待证->不符) 画面移过(S, *motion.画面位移);
    if (motion.镜头位移 && !lookThere() && 随镜头带动(帧, S, motion, brightness)) return 暂缓结果(帧, S, 秒自(t0));
    S.镜头带动帧数 = 0;
    if (失点后找回(帧, S, motion, brightness)) return 暂缓结果(帧, S, 秒自(t0));
    外观检查 look = 按期检查外观(帧, S, motion, predicted, brightness);
    记录后端(帧, S, motion.光流);
    稳定框 box = 稳定目标框(帧, S, motion, predicted, look);
    if (motion.估计) {
        在框处复核外观(帧, S, predicted, box, brightness, look);
        就近找回目标(帧, S, motion, predicted, box, brightness, look);
    }
    const 质量判定 quality = 判定质量(帧, S, motion, predicted, box, look, brightness);
    区分模板背景(帧, S, predicted, box, quality);

    const auto tf = Clock::now();
    auto refreshed = 刷新特征点(帧, S, motion, predicted, box, look, quality);
    const double featureTime = 秒自(tf);

    记录质量(帧, S, region, motion, predicted, box, quality);
    const auto& flow = motion.光流;
    const double openCVTime = flow.实际后端 == 跟踪算法后端::openCV ? flow.前后向耗时 : 0.0;
    const 跟踪帧耗时统计 timings(帧.解码耗时(), 帧.工作图像耗时(), flow.金字塔耗时, flow.光流耗时, flow.前后向耗时,
                                 motion.RANSAC耗时, look.耗时, 0, featureTime, openCVTime, box.尺度耗时, 秒自(t0));
    跟踪启动诊断日志::帧性能(S.方向, 帧.帧编号, timings);

    跟踪帧结果参数 p = 结果参数(帧, S, motion, predicted, box, look, quality, timings);
    推进状态(帧, S, motion, predicted, box, quality, brightness, std::move(refreshed), p);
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
