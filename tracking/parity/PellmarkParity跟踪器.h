#pragma once
// The parity core tracker: follows one planar target, given as a box on a
// first working frame, through the frames of one run direction. Each step
// tracks the current features from the last accepted frame with pyramidal
// optical flow, fits and chooses a motion model, chains it onto the
// reference-to-current matrix, maps the reference surface into a candidate
// quadrilateral and gates it. A rejected frame reports the last reliable box
// as held (or lost once the hold budget is spent) and leaves the tracking
// state untouched, so the next frame is tracked from the last accepted one.
//
// One instance per run direction, used by one thread at a time; it never
// throws after construction.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "tracking/frames/跟踪工作帧.h"
#include "tracking/parity/PellmarkParityOpenCV.h"
#include "tracking/parity/PellmarkParity尺度门.h"
#include "tracking/parity/PellmarkParity可信评定.h"
#include "tracking/parity/PellmarkParity帧结果.h"
#include "tracking/parity/PellmarkParity配置.h"

namespace velmora {

// The model choice after the affine check of the geometry-stable modes.
struct PellmarkParity模型选择结果 {
    PellmarkParity模型证据 选定;
    std::optional<PellmarkParityAffine几何证据> 几何证据;
    bool Affine几何回退 = false;
    std::string Affine几何回退原因;
};

class PellmarkParity跟踪器 {
public:
    struct 锚点尝试结果 {
        bool 接受 = false;
        std::optional<PellmarkParity四边形> 四边形;
        std::optional<PellmarkParity检测输出> 检测;
        double 角点差 = std::numeric_limits<double>::quiet_NaN();
        PellmarkParity模型 模型 = PellmarkParity模型::translation;
    };

    // 初始框 is in working-image pixels of 初始帧. Throws 跟踪引擎异常:
    // 未知 when the native backend is missing or too few corners lie in the
    // box, 目标框无效 for a frame of 15 pixels or less or a box under 8 x 8.
    PellmarkParity跟踪器(const 跟踪工作帧& 初始帧, PellmarkParity配置 配置, std::string 方向,
                         const cv::Rect2d& 初始框);

    PellmarkParity帧结果 跟踪(const 跟踪工作帧& 帧);
    // How a re-anchor treats the size the target was last vouched at (see
    // PellmarkParity可信评定::尺度跳变最大对数差): a box found again that was
    // checked against it vouches for the size itself; the last box carried
    // into a moved working region of the same scale may have been only
    // followed, and keeps it.
    enum class 锚定尺度 { 取新框, 保持可信 };
    bool 重新锚定(const 跟踪工作帧& 帧, const PellmarkParity四边形& 四边形, 锚定尺度 尺度 = 锚定尺度::取新框);
    const PellmarkParity特征统计& 初始化特征() const { return 初始化特征_; }

    // Read-only views of the tracking state, for the wrappers and tests.
    const PellmarkParity四边形& 最后可靠框() const { return 最后可靠框_; }
    const PellmarkParity矩阵& 参考到当前() const { return 参考到当前_; }
    int64_t 保持帧数() const { return 保持帧数_; }
    int64_t 参考年龄() const { return 参考年龄_; }
    int64_t 锚点数量() const { return 锚点数量_; }
    PellmarkParity模型 当前模型() const { return 当前模型_; }
    const std::vector<PellmarkParity特征点>& 当前特征() const { return 当前特征_; }
    const PellmarkParity配置& 配置() const { return 配置_; }
    // The target's reference look: drawn from the initial box, then following
    // the target through strongly fitted steps.
    const cv::Mat& 外观模板() const { return 外观模板_; }
    int64_t 上次尺度方向() const { return 上次尺度方向_; }
    // The box area the target was last vouched at (see
    // PellmarkParity可信评定::尺度跳变最大对数差).
    double 可信面积() const { return 可信_.可信面积(); }
    // Whether a box found again, of this look score, vouches for the target
    // (see PellmarkParity可信评定::找回可信).
    bool 找回可信(double 外观分数) const { return 可信_.找回可信(外观分数); }
    // The vouching state of a box back from a size jump (see
    // PellmarkParity可信评定::跳变前外观分数).
    const PellmarkParity可信评定& 可信评定() const { return 可信_; }
    void 找回自跳变后未证框(double 跳变前外观分数) { 可信_.找回自跳变后未证框(跳变前外观分数); }
    // Whether the last step was suspected only as back from a size jump
    // (see PellmarkParity可信评定::判定::仅跳变后未证).
    bool 上步仅跳变后未证() const { return 上步仅跳变后未证_; }
    int64_t 尺度连续同向帧数() const { return 尺度连续同向帧数_; }

    // Model evidence and choice, shared with the recovery tracker.
    static std::vector<PellmarkParity模型证据> 评估模型证据(const std::vector<点>& 源点, const std::vector<点>& 目标点,
                                                             const 跟踪工作帧& 帧, const PellmarkParity配置& 配置);
    static std::optional<PellmarkParity模型证据> 选择模型(const std::vector<PellmarkParity模型证据>& 证据,
                                                          const PellmarkParity配置& 配置);
    // 选择模型 followed by the affine check of the geometry-stable modes.
    static std::optional<PellmarkParity模型选择结果> 选择并复核模型(const std::vector<PellmarkParity模型证据>& 证据,
                                                                    const PellmarkParity配置& 配置);
    static bool 四边形可信(const PellmarkParity四边形& 四边形, const 跟踪工作帧& 帧);
    // A box whose look matches the target's reference look less than this no
    // longer holds the target: it is not accepted, by the step, an anchor or
    // a recovery, and the run holds its last reliable box and then reports
    // the target lost. Boxes on their target score 0.83 and more on box.mp4
    // and 0.59 and more on generated clips (scaled, turned, blurred, a few
    // pixels off); boxes that slid onto the background score under 0.13.
    static constexpr double 外观最低相关 = 0.4;
    // The reference look follows a target whose look changes (a cup turning
    // in the hand): a step accepted with a strong fit (at least
    // 外观刷新最低内点数 inliers) whose box scores at least 外观刷新最低相关
    // blends its look into the reference by 外观跟随比例. Held, lost and
    // recovered frames never change it, and a box that jumped to something
    // else scores far below, so the reference does not follow it.
    static constexpr double 外观刷新最低相关 = 0.6;
    static constexpr int64_t 外观刷新最低内点数 = 10;
    // Less than half-way: a textured object sliding over the target scores
    // well for a few frames while it covers a growing part of the box, and
    // a blend by half made the reference that object's within those frames.
    static constexpr double 外观跟随比例 = 0.35;
    // ... and only while the box bears this much likeness to the look the
    // target was drawn with, so that a box sliding slowly onto something
    // else does not take the reference with it ...
    static constexpr double 外观跟随最低初始相关 = 0.3;
    // ... never on a step whose look score fell by more than this from the
    // last accepted step's, or whose inliers fell under this share of its ...
    static constexpr double 外观跟随最大降幅 = 0.2;
    static constexpr double 外观跟随最低内点保持 = 0.5;
    // ... nor on a box one half of which still holds the reference this well
    // while the opposite half differs from it by more than
    // PellmarkParity可信评定::外观半边最大差: the box is partly covered (a
    // turning target changes both halves). Whether a step vouches for the
    // target at all is PellmarkParity可信评定's.
    static constexpr double 外观半边保持相关 = 0.95;
    // Whether a look passes: a flat reference cannot tell (it passes); a flat
    // box against a reference with texture holds nothing of the target.
    static bool 外观通过(const cv::Mat& 参考, const cv::Mat& 候选, double* 分数 = nullptr);
    // The content of a quadrilateral of a frame, warped to a small fixed
    // rectangle (empty when the quadrilateral has no four points); the
    // pixels of a quadrilateral partly outside the frame that fall outside
    // it are NaN.
    static cv::Mat 外观(const 跟踪工作帧& 帧, const PellmarkParity四边形& 四边形);
    // Whether a look is there and was seen whole (no part outside the frame).
    static bool 外观完整(const cv::Mat& 外观);
    // How well a candidate look holds the drawn one: the best zero-mean
    // normalized correlation of the drawn look's middle at small shifts of the
    // candidate's; nothing when either is flat. Looks partly outside their
    // frame are compared on the pixels both have seen (nothing under a
    // quarter of the middle), so a target leaving the picture does not count
    // as a changed look.
    static std::optional<double> 外观相关(const cv::Mat& a, const cv::Mat& b);
    static std::optional<double> 中位数(std::vector<double> 值) { return PellmarkParity中位数(std::move(值)); }

    PellmarkParity尺度趋势证据 更新尺度趋势(double 尺度比);
    锚点尝试结果 尝试锚点刷新(const 跟踪工作帧& 帧, const PellmarkParity四边形& 候选);

private:
    PellmarkParity帧结果 失败结果(const 跟踪工作帧& F, const std::string& 原因, const PellmarkParity特征统计& 特征,
                                  std::vector<PellmarkParity模型证据> 证据,
                                  std::optional<PellmarkParity模型证据> 选定证据, int64_t n);
    std::vector<PellmarkParity特征点> 新特征(const std::vector<点>& 点);
    bool 需要补充特征(int64_t 存活数) const {
        return 存活数 < std::max<int64_t>(2 * 配置_.最小特征数, 上次检测特征数_ / 2);
    }
    // The measured part of a step, from the flow out of 当前帧_ of the given
    // features to the gated quadrilateral, 表面 mapped by the step chained
    // onto 到当前; nothing of the tracker changes but the scale counters.
    struct 测量;
    测量 测量一步(const 跟踪工作帧& F, const std::vector<PellmarkParity特征点>& 特征, const PellmarkParity四边形& 表面,
                  const PellmarkParity矩阵& 到当前);
    void 清空尺度趋势();
    // The phases of a step, in order: the measure (measured again from
    // fresh features when it fails for want of them), the tracking state
    // moving on, the anchor refresh, whether the step vouches for the target
    // and what the reference look learns from it, the model and shear
    // counters, and the result with its trace.
    struct 接受步;
    测量 测量并补充(const 跟踪工作帧& F, std::optional<std::vector<PellmarkParity特征点>>& 补充特征);
    接受步 推进状态(const 跟踪工作帧& F, const 测量& m,
                    const std::optional<std::vector<PellmarkParity特征点>>& 补充特征);
    void 刷新锚点(const 跟踪工作帧& F, const 测量& m, 接受步& s);
    void 评定并跟随外观(const 跟踪工作帧& F, const 测量& m, 接受步& s);
    // drawn: the box's look against the look the target was drawn with.
    void 跟随外观(const cv::Mat& now, std::optional<double> drawn, int64_t 内点数, const 接受步& s);
    void 记录模型与剪切(const 测量& m, 接受步& s);
    PellmarkParity帧结果 接受结果(const 跟踪工作帧& F, const 测量& m, const 接受步& s, bool 已补充) const;
    static void 写入尺度Trace(PellmarkParity帧Trace& t, const 测量& m);

    PellmarkParity配置 配置_;
    std::string 方向_;
    跟踪工作帧 当前帧_;
    std::vector<PellmarkParity特征点> 当前特征_;
    跟踪工作帧 参考帧_;
    std::vector<PellmarkParity特征点> 参考特征_;
    // The last accepted frame, the anchor and the newest frame.
    PellmarkParity光流准备缓存 光流缓存_{3};
    PellmarkParity四边形 参考表面_;
    PellmarkParity矩阵 参考到当前_;
    PellmarkParity四边形 最后可靠框_;
    PellmarkParity模型 当前模型_ = PellmarkParity模型::translation;
    int64_t 参考年龄_ = 0;
    int64_t 锚点数量_ = 0;
    int64_t 保持帧数_ = 0;
    int64_t 下一个特征ID_ = 0;
    int64_t 上次检测特征数_ = 0;  // features of the last detection (initial, anchor, re-anchor, refill)
    std::optional<int64_t> 上次锚点尝试帧_;
    // The fresh detection on 当前帧_ for failed steps (made once per last accepted frame).
    std::optional<std::optional<PellmarkParity检测输出>> 补充检测_;
    double 上次接受面积_ = 0;
    double 初始面积_ = 0;
    int64_t 上次尺度方向_ = 0;
    int64_t 尺度连续同向帧数_ = 0;
    std::vector<double> 尺度趋势增量_;
    int64_t 尺度趋势方向_ = 0;
    int64_t 连续Affine帧数_ = 0;
    int64_t 连续Homography帧数_ = 0;
    double 上次诊断剪切量_ = 0;
    double 累计剪切变化_ = 0;
    PellmarkParity特征统计 初始化特征_;
    cv::Mat 外观模板_;  // the target's reference look (see 外观刷新最低相关)
    cv::Mat 初始外观_;  // the target's look in the frame it was drawn on
    // Whether a step vouches for the target, and the state the vouches set.
    PellmarkParity可信评定 可信_;
    bool 上步仅跳变后未证_ = false;
};

}  // namespace velmora
