#pragma once
// Whether an accepted step vouches for the target, and what a vouch sets:
// the core tracker follows every box its gates accept, but a box the rules
// below suspect is graded a suspected loss, is no snapshot for a search and
// teaches the reference look nothing. The rules, in one place:
//  - what is suspected: a box mostly covered by something flat, one whose
//    size jumps from the last vouched size without the features' own scale
//    (or on a handful of inliers), one covered on one side against the look
//    the target had a few vouched steps before, and one held by a handful
//    of points whose look fell well under the last strong step's;
//    a box whose look is barely over the limit a box must pass is
//    suspected too, and so is a box back at its size after a jump until a
//    step on enough points holds about the look vouched before the jump,
//    and one shrunk well under the size it last held the drawn look at
//    without holding that look (kept across a box found again);
//  - what vouches: a step none of them suspects; held by enough inliers, it
//    sets the vouched size, its trend and the vouched look score;
//  - what clears: a box found again sets its own size, but vouches only
//    once it holds the look the target was last vouched at (not its own);
//    a cover that crept over the target, or a look lost outright, is seen
//    off only by a box holding the look the target had before it clearly,
//    not barely over the limit a box must pass; and a box suspected for a
//    look under the vouched one that holds steady on the target over
//    several steps vouches again, at that look;
//  - and what a learned look cannot tell: a box whose likeness to the look
//    the target was drawn with falls at once while its likeness to the
//    learned look holds (or falls by far less) has slid onto something the
//    reference learned (a cover the reference took in part while it crept
//    over the target); it stays suspected until the box is back near the
//    drawn likeness it had. Nor does a box that grew while it held the
//    drawn look and lost that look at the grown size (points on a photo
//    sliding off the target stretched it).
// One instance per core tracker; it never throws.

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace velmora {

class PellmarkParity可信评定 {
public:
    // 初始面积 is the drawn box's area, 初始参考 the look it was drawn with.
    PellmarkParity可信评定(double 初始面积, const cv::Mat& 初始参考);
    // Nothing vouched yet: only to be assigned one of the above.
    PellmarkParity可信评定() = default;

    // A box whose look has gone flat over more than this share of the cells
    // where the reference has texture is mostly covered: the box may follow
    // what is still visible, but the step does not vouch for the target.
    static constexpr double 平坦覆盖疑似比例 = 0.5;
    // The share of the reference's textured cells that are flat in the
    // candidate (NaN when too few cells of the reference have texture or
    // either look is missing or was not seen whole).
    static double 平坦覆盖比例(const cv::Mat& 参考, const cv::Mat& 候选);
    // A step whose box area, against the last box that vouched for the
    // target 步数 steps before, changes by more than this (log) from what
    // the recent steps' mean change gives over those steps (over no more
    // of them than the mean was taken on: carried over a long run of
    // suspected steps, a blurred target's 0.4 % a step excused a box of
    // 1.64 times the vouched area beside it) does not vouch for the
    // target: points on the background make a box grow while the target
    // keeps its size. Both the last vouched size and the recent
    // steps come only from steps held by at least 尺度跳变最少内点数 inliers,
    // so that steps on a handful of points cannot grow it by a little each.
    // Held by fewer than 尺度跳变最少内点数 inliers it
    // never does; with more, only when the features' own pairwise scale
    // (特征面积比, as an area ratio over the same steps; NaN when unknown)
    // shows the same change.
    static constexpr double 尺度跳变最大对数差 = 0.25;
    static constexpr int64_t 尺度跳变最少内点数 = 12;
    static constexpr size_t 尺度跳变近期步数 = 5;
    // The trend excuses a change only as carried over all 步数 steps and
    // over at most 趋势最多步数 of them.
    static bool 尺度跳变可疑(double 面积比, const std::vector<double>& 近期面积对数变化, int64_t 内点数,
                             double 特征面积比 = std::numeric_limits<double>::quiet_NaN(), int64_t 步数 = 1,
                             int64_t 趋势最多步数 = static_cast<int64_t>(尺度跳变近期步数));
    // Nor does a step held by fewer than 尺度跳变最少内点数 inliers whose
    // look score is more than this under the score of the last step that
    // vouched with at least that many: a few points that carried the box
    // off the target keep it off, at about the same low score, step after
    // step, so the score they are held to comes only from strong steps.
    // Boxes carried off fell by 0.4 and more; a box still on a target among
    // walking people, followed on a few points, by up to 0.26.
    static constexpr double 可信外观最大降幅 = 0.3;
    // The looks the reference had after the last vouched steps that were
    // not covered on one side, oldest first: a box one half of which holds
    // the oldest of them at least 外观历史半边保持相关 while the other half
    // differs from it by more than 外观半边最大差 is being covered from that
    // side; it does not vouch for the target and teaches the look nothing.
    // Only a step whose look score fell by 遮挡逐步降幅 or more from the last
    // step's counts as covered so.
    static constexpr size_t 外观历史步数 = 8;
    static constexpr double 外观历史半边保持相关 = 0.85;
    static constexpr double 遮挡逐步降幅 = 0.05;
    static constexpr double 外观半边最大差 = 0.25;
    // Whether one half of 候选 holds 参考 at least 保持相关 while the
    // opposite half differs from it by more than 外观半边最大差.
    static bool 一侧被遮(const cv::Mat& 参考, const cv::Mat& 候选, double 保持相关);
    // Once a cover crept over one side of the box, no box is accepted until
    // one holds the reference look this well again (or the reference's
    // following limit under the score of the step before the cover when
    // that was lower, a blurred target): what slid over the target scores
    // 0.43 to 0.49 on a look of its kind, the target coming out from under
    // it 0.55 and more.
    // A box accepted under such a cover (or after the look was lost
    // outright) vouches for the target only once it holds this much of the
    // look the reference had before the cover as well: a box on what slid
    // over the target scores a little over the limit, and more against a
    // reference that learned part of the cover while it crept in.
    static constexpr double 遮挡后最低相关 = 0.5;
    // Nor does any box whose look scores under it: the gate lets a box
    // through at 外观最低相关, and a box barely over that holds little of
    // the target (a loose box on a turning target, grown to twice its area
    // on points of the background, scored 0.42 to 0.45 on 80 inliers).
    // A box suspected on this many accepted steps in a row, only for a look
    // under the vouched one, whose look scores at least 重新可信最低相关 on
    // each and varies by no more than 重新可信最大波动 over them, holds the
    // target steadily: it vouches again (a target after a flash, on the few
    // points that survived it). Boxes carried off the target hold it at 0.5
    // to 0.55. A size jump is never excused so: a box of twice the area of
    // a target of a few marks holds its look as steadily.
    // A step whose likeness to the drawn look (初始相关) falls by
    // 初始外观骤降 or more from the last accepted step's, from at least
    // 初始外观骤降前最低, while its look score against the learned reference
    // falls by less than 遮挡逐步降幅, has slid off the target onto what
    // the reference learned: the look it is held to no longer tells. It and
    // the steps after it are suspected until a box holds the drawn look
    // again within 初始外观恢复最大差 of what it held before the fall. A
    // target turning or blurred changes both likenesses alike, and a
    // turning one by a few hundredths a step; a box carried off by a photo
    // that had crept over the target fell from .62 to .34 in one step and
    // on to .17 while its learned look held at .8.
    // A box whose area has moved by more than 尺度漂离最大对数差 (log) from
    // the area it had when it last held the drawn look (within
    // 初始外观恢复最大差 of the best likeness to it since the box was set),
    // while its likeness now is further under that best, has run off the
    // target with a reference that followed it: a box creeping a few
    // hundredths a step onto the background, with its points spreading
    // apart as it grows, passes every step's size check and sets the size
    // the next is judged by (it reached 2.6 times the target's area). A
    // target nearer or farther keeps its likeness to the drawn look at any
    // size, and one that turns or is lit otherwise keeps its size; but a
    // cup lifted towards the camera while it turned grew to twice its area
    // as its likeness to the drawn look fell, so the reference still
    // follows a box suspected only so (可学外观).
    // A box whose size jumped was carried by the handful of points that
    // made it jump, and where they took it tells nothing: once its size is
    // back within 尺度跳变最大对数差 of the size vouched before the jump, it
    // vouches again only on a step held by at least 尺度跳变最少内点数
    // inliers whose look is within 跳变后外观最大降幅 of the look vouched
    // before the jump, and the reference learns nothing from it till then.
    // Boxes carried 25 to 50 px off a target moving on its own came back to
    // their size at a look .20 to .22 under that one; as the reference
    // learned them, the look stopped telling. A box found again starts
    // afresh, unless the search started from such a box: found where it
    // was, it owes the same look (找回自跳变后未证框). A step the size check
    // passes only as the trend from before the jump carried on is judged
    // as any other: held to that look, a fast target was lost for longer,
    // the search then starting from the box vouched before the jump.
    static constexpr double 跳变后外观最大降幅 = 0.15;
    // A box whose area has fallen more than 缩小最大对数差 (log) under the
    // area of the last vouched step that held the drawn look (within
    // 初始外观恢复最大差 of the best likeness to it any vouched step had),
    // and whose own likeness is under that bar, has shrunk onto a part of
    // the target (or beside it): it does not vouch, and the reference
    // learns nothing from it. Its learned look tells nothing here: the
    // reference follows a box that shrinks on its points, and soon holds
    // the part at .96 and more; the drawn look learns nothing. The size and
    // the bar are kept across a box found again, which sets its own size
    // for every other rule: found at .59 of the area vouched before the
    // loss, at a likeness of .67 against .98, a box 29 px off a target
    // after a pan vouched at IoU 0.5 once the reference had learned it. A
    // fast blurred target's box shrank to .8 of that size in a few steps on
    // a handful of points, and back on 24 it vouched at a learned look of
    // .86 (.998 before) with its likeness at .67 where .81 had held. A
    // target farther off keeps its likeness to the drawn look at the
    // smaller size; a blurred one loses a little of it at its own.
    static constexpr double 缩小最大对数差 = 0.2;
    static constexpr double 尺度漂离最大对数差 = 0.5;
    // A box that grew by more than 长大后失外观对数差 (log) while it still
    // held the drawn look (within 初始外观恢复最大差 of its best likeness to
    // it), and whose likeness has since fallen more than 长大后失外观降幅
    // under that best while it kept the grown size, is suspected the same
    // way: a target that comes nearer holds its drawn look at the new size,
    // so a box that grows and then loses the look grew onto something else.
    // A box stretched by points on a photo sliding off the target grew by a
    // fifth on 45 points with its likeness still at .8 to .9, then went off
    // with the photo to under .3 while its learned look held at .9. A cup
    // that turns loses its drawn look first, at its size, and grows after.
    static constexpr double 长大后失外观对数差 = 0.1;
    static constexpr double 长大后失外观降幅 = 0.3;
    // Nor can it tell a cover that creeps over the target from one side
    // while the reference follows it: no step's learned look falls by
    // 遮挡逐步降幅, yet against the drawn look the covered half loses a bite
    // at every step while the other half holds it. A box one half of which
    // holds the drawn look at least 渐失保持相关 over 渐失步数 steps in a
    // row while the opposite half, from at least 渐失起始最低, falls by
    // 渐失每步最低降幅 or more at each of them and by 渐失总降幅 over them,
    // is being covered: the reference learns nothing from it, nor from any
    // box after it (found again or not) until one is back within
    // 初始外观恢复最大差 of the likeness to the drawn look the box had
    // before the run. A 300 x 200 photo at 8 px a frame took .08 to .1 of
    // the covered half a step while the other held 1.00; the reference
    // learned it, and the box rode off with it reported good. Held to the
    // look from before the cover, the box's look falls as the cover comes
    // on, and the rules above see it. The box itself is still vouched for:
    // an identical copy creeping over the target bites the same way, and a
    // box held suspected under it left the search only a box from before
    // the cover to start from, which found the copy. A loose box on a
    // turning target loses its drawn look on the turning side by a few
    // hundredths a step, and not at every step.
    static constexpr size_t 渐失步数 = 4;
    static constexpr double 渐失保持相关 = 0.95;
    static constexpr double 渐失起始最低 = 0.85;
    static constexpr double 渐失每步最低降幅 = 0.05;
    static constexpr double 渐失总降幅 = 0.3;
    static constexpr double 初始外观骤降 = 0.2;
    static constexpr double 初始外观骤降前最低 = 0.5;
    static constexpr double 初始外观恢复最大差 = 0.15;
    // A step that takes the box up after held or lost steps on fewer than
    // 尺度跳变最少内点数 inliers was carried by a handful of points flowed
    // across the hold, as far as a search reaches: it and the steps after it
    // vouch only once one holds the look as a search's box must to be taken
    // at all (PellmarkParity跟踪器::外观刷新最低相关). Held against the
    // vouched look, such a take-up passes wherever the look has worn down: a
    // loose box on a turning target, vouched last at .52, took up 36 px off
    // the target at .53 on 6 of 142 points and stayed on the background
    // beside it at .50 to .52 (on 57 inliers later); another, vouched at .62,
    // took up 60 px off after 14 held frames at .58 on 6.
    // A box found again by a search starts afresh (its look passed that bar).
    static constexpr size_t 重新可信步数 = 5;
    static constexpr double 重新可信最低相关 = 0.6;
    static constexpr double 重新可信最大波动 = 0.1;

    // An accepted step as the rules see it.
    struct 步 {
        double 面积 = 0;                // the box's
        double 对数面积变化 = 0;        // log of its area over the last accepted box's
        double 特征中位尺度 = 0;        // the inliers' pairwise scale from the last accepted frame
        int64_t 内点数 = 0;
        double 外观分数 = std::numeric_limits<double>::quiet_NaN();
        const cv::Mat* 外观 = nullptr;  // the box's look
        const cv::Mat* 参考 = nullptr;  // the target's reference look
        // The box's likeness to the look the target was drawn with (NaN:
        // unknown).
        double 初始相关 = std::numeric_limits<double>::quiet_NaN();
        // Whether the step takes the box up after held or lost steps.
        bool 保持后 = false;
    };
    struct 判定 {
        bool 尺度跳变 = false, 平坦覆盖 = false, 侧面遮挡 = false, 外观下降 = false;
        // A look under 遮挡后最低相关.
        bool 外观偏弱 = false;
        // Slid onto what the reference learned, not yet back (初始外观骤降).
        bool 滑离初始外观 = false;
        // Under a cover (or after a lost look) not yet seen off.
        bool 遮挡未见除 = false;
        // Grown or shrunk away from the size it held the drawn look at.
        bool 尺度漂离 = false;
        // Back from a size jump, not yet at the look vouched before it.
        bool 跳变后未证 = false;
        // Shrunk under the size it held the drawn look at, without it.
        bool 缩小失初始外观 = false;
        // Taken up after a hold on a handful of points, the look not yet
        // held as a search's box must hold it.
        bool 接续未证 = false;
        // Under a cover creeping over one side, or not yet back from one:
        // the reference learns nothing (see 渐失步数).
        bool 渐失初始外观 = false;
        // Held steady on the target over several suspected steps: vouches.
        bool 重新可信 = false;
        bool 疑似() const { return !重新可信 && (外观可疑() || 尺度漂离); }
        // Whether the reference look may follow the box: a box suspected
        // only for its size still holds what the reference holds (a cup
        // coming nearer as it turns does, and is lost if the look stops
        // following it); it vouches for nothing.
        bool 可学外观() const { return (!疑似() || !外观可疑()) && !渐失初始外观; }
        // Suspected only as back from a size jump: the box is still on what
        // the points hold, so a search after a loss may start from it (one
        // from the box vouched before the jump starts far behind a fast
        // target); it vouches for nothing and the reference learns nothing.
        bool 仅跳变后未证() const {
            判定 other = *this;
            other.跳变后未证 = false;
            return 疑似() && !other.疑似();
        }

    private:
        // Every reason to suspect the box but its size's slow run.
        bool 外观可疑() const {
            return 尺度跳变 || 平坦覆盖 || 侧面遮挡 || 外观下降 || 外观偏弱 || 遮挡未见除 || 滑离初始外观 ||
                   跳变后未证 || 缩小失初始外观 || 接续未证;
        }
    };
    // Grades a step and moves the vouched state on by it.
    判定 评定(const 步& s);
    // A step the look gate held: the target's look was lost outright.
    void 外观失守(double 最低相关);
    // Whether a box found again, of this look score, holds the look the
    // target was last vouched at (a box found before anything vouched does).
    bool 找回可信(double 外观分数) const;
    // The look vouched before a size jump the box has not yet earned its
    // vouch back from (see 跳变后外观最大降幅), if any.
    std::optional<double> 跳变前外观分数() const { return 跳变前外观分数_; }
    // A box found again by a search that started from a box held only as
    // back from a size jump is where that box was: it owes the same look.
    // Called after 重新锚定; the box itself vouches only if it holds it
    // (跳变后外观已回).
    void 找回自跳变后未证框(double 跳变前外观分数) { 跳变前外观分数_ = 跳变前外观分数; }
    // Whether a step of this look and inliers has earned back the look
    // vouched before the jump (true when nothing is owed).
    bool 跳变后外观已回(double 外观分数, int64_t 内点数) const;
    // Whether a box of this look score, otherwise accepted, is still under a
    // cover that has not been seen off (it is then not accepted).
    bool 遮挡未解除(double 外观分数) const { return 遮挡解除相关_ && !(外观分数 >= *遮挡解除相关_); }
    // The reference look after a vouched step the reference followed or kept.
    void 记住参考(const cv::Mat& 参考);
    // The step's look score and inliers, for the next step to compare with.
    void 结束步(double 外观分数, int64_t 内点数);
    // A box set anew: found again (取新框, it sets the vouched size), or
    // carried into a moved working region (the vouched size holds).
    void 重新锚定(double 面积, bool 取新框);

    double 可信面积() const { return 可信面积_; }
    // The last accepted step's look score and inliers (NaN and -1 after a
    // re-anchor: the next step has nothing to compare with).
    double 上次外观分数() const { return 上次外观分数_; }
    int64_t 上次内点数() const { return 上次内点数_; }

private:
    bool 遮挡已见除(const 步& s) const;
    // Whether the step has slid onto what the reference learned, or not
    // come back from it; moves that state on.
    bool 滑离初始外观(const 步& s);
    // Whether the step's size has run from the size it held the drawn look
    // at (see 尺度漂离); moves that size on.
    bool 尺度漂离初始外观(const 步& s);
    // Whether the box grew while it held the drawn look and then lost it
    // at that size (see 长大后失外观对数差).
    bool 长大后失初始外观(const 步& s) const;
    // Whether the step's likeness to the drawn look fell by 初始外观骤降
    // or more in one step and by at least that much more than its learned
    // look did: the box went onto what the reference learned, though the
    // learned look fell a little with it.
    bool 初始外观骤降远过所学(const 步& s) const;
    // The likeness to the drawn look before a cover began creeping over one
    // side of the box (see 渐失步数), once it has; moves the halves kept
    // for that on.
    std::optional<double> 一侧渐失初始外观(const 步& s);
    // Whether the step is under a cover creeping over one side, or not yet
    // back from one (see 渐失步数); moves that state on.
    bool 渐失初始外观(const 步& s);
    // Whether a box back from a size jump has not yet held the look vouched
    // before it (see 跳变后外观最大降幅); moves that state on.
    bool 跳变后外观未证(const 步& s, bool 尺度跳变);
    // Whether the step is back within 尺度跳变最大对数差 of the size last
    // vouched, the size from before the jump.
    bool 回到跳变前尺度(const 步& s) const;
    // Whether the step shrank under the size it last vouched at with the
    // drawn look held, without that look (see 缩小最大对数差).
    bool 缩小后失初始外观(const 步& s) const;
    // Moves the size and likeness that rule holds a box to on by a step
    // that vouched for the target's size.
    void 记住担保初始外观(const 步& s);

    double 上次外观分数_ = std::numeric_limits<double>::quiet_NaN();
    int64_t 上次内点数_ = -1;
    // The log area changes of the last steps that vouched for the target's
    // size (vouched, and held by at least 尺度跳变最少内点数 inliers).
    std::vector<double> 近期面积对数变化_;
    // The area of the last box that vouched for the target's size, the
    // steps since and the sum of their features' log pairwise scales.
    double 可信面积_ = 0;
    int64_t 可信后步数_ = 0;
    double 可信后特征对数尺度_ = 0;
    // The look score of that box; kept across a box found again, which
    // must earn its vouch against it (找回待证_).
    double 可信外观分数_ = std::numeric_limits<double>::quiet_NaN();
    bool 找回待证_ = false;
    // A take-up after a hold on a handful of points not yet vouched (see
    // 接续未证).
    bool 接续待证_ = false;
    // The looks of the last suspected steps in a row that may earn a vouch
    // back (see 重新可信步数).
    std::deque<double> 疑似外观_;
    // The reference look after each of the last vouched steps (see 外观历史步数).
    std::deque<cv::Mat> 外观历史_;
    // The score a box needs while a cover that crept over the target has
    // not been seen off (see 遮挡后最低相关).
    std::optional<double> 遮挡解除相关_;
    // The last accepted step's likeness to the drawn look, and the one a
    // box held before it slid off (see 初始外观骤降).
    double 上次初始相关_ = std::numeric_limits<double>::quiet_NaN();
    std::optional<double> 滑离前初始相关_;
    // The best likeness to the drawn look since the box was set, and the
    // area of the last step that held it (see 尺度漂离).
    double 最佳初始相关_ = std::numeric_limits<double>::quiet_NaN();
    double 初始外观处面积_ = 0;
    double 最佳初始相关处面积_ = 0;  // the area at that best
    // The area of the last vouched step that held the drawn look, and the
    // best likeness to it a vouched step had, kept across a box found
    // again (see 缩小最大对数差).
    double 担保面积_ = 0;
    double 担保初始相关_ = std::numeric_limits<double>::quiet_NaN();
    // The look vouched before a size jump the box has not earned its vouch
    // back from.
    std::optional<double> 跳变前外观分数_;
    // The reference look the target had before that cover (empty: none, or
    // a look lost outright with no cover seen creeping in).
    cv::Mat 遮挡前参考_;
    // The look the target was drawn with, and the halves' likeness to it
    // (left, right, top, bottom) with the whole's over the last accepted
    // steps since the box was set (see 渐失步数).
    cv::Mat 初始参考_;
    struct 初始半边步 {
        std::array<double, 4> 半边;
        double 初始相关;
    };
    std::deque<初始半边步> 初始半边_;
    // The likeness to the drawn look a box held before such a cover, while
    // it holds (kept across a box found again).
    std::optional<double> 渐失前初始相关_;
};

}  // namespace velmora
