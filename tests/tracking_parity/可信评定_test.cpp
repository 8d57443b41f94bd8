// Whether a step vouches for the target, on looks made in memory: the
// rules' inputs are a step's look, its score against the reference, its
// inliers and its size, so each case below is the few steps that show it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tracking/parity/PellmarkParity可信评定.h"

namespace velmora {
namespace {

using 评定 = PellmarkParity可信评定;

// A 40 x 30 look of blurred noise, as textured as a target's (another seed,
// another object).
cv::Mat 纹理(int seed) {
    cv::Mat look(30, 40, CV_32F);
    cv::RNG rng(static_cast<uint64_t>(seed) + 1);
    rng.fill(look, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(look, look, {0, 0}, 1.5);
    return look;
}

// `look` with its left half taken from `cover`.
cv::Mat 左半被遮(const cv::Mat& look, const cv::Mat& cover) {
    cv::Mat out = look.clone();
    cover(cv::Rect(0, 0, 20, 30)).copyTo(out(cv::Rect(0, 0, 20, 30)));
    return out;
}

constexpr double kArea = 160 * 120;

struct 步骤 {
    double 分数;
    int64_t 内点数 = 40;
    const cv::Mat* 外观 = nullptr;  // the reference when none
    double 面积 = kArea;
    double 初始相关 = std::numeric_limits<double>::quiet_NaN();  // against the drawn look
};

// Runs the steps the way the core tracker does (the reference kept, the
// step's score remembered) and gives whether each was suspected; the box
// before them had `lastArea`.
std::vector<bool> 评定各步(评定& v, const cv::Mat& reference, const std::vector<步骤>& steps,
                           double lastArea = kArea) {
    std::vector<bool> out;
    for (const auto& s : steps) {
        评定::步 step;
        step.面积 = s.面积;
        step.对数面积变化 = std::log(s.面积 / lastArea);
        step.特征中位尺度 = 0;  // the features tell nothing of the scale
        step.内点数 = s.内点数;
        step.外观分数 = s.分数;
        step.外观 = s.外观 ? s.外观 : &reference;
        step.参考 = &reference;
        step.初始相关 = s.初始相关;
        const bool suspected = v.评定(step).疑似();
        if (!suspected) v.记住参考(reference);
        v.结束步(s.分数, s.内点数);
        lastArea = s.面积;
        out.push_back(suspected);
    }
    return out;
}

std::string 列出(const std::vector<bool>& suspected) {
    std::string s;
    for (bool b : suspected) s += b ? 'S' : '.';
    return s;
}

// A table of step runs, each after `before` on a fresh grade: which steps
// are suspected ("S") and which vouch (".").
struct 步骤例 {
    const char* name;
    std::vector<步骤> steps;
    const char* expected;
};
void 逐例评定(const cv::Mat& target, const std::vector<步骤>& before, const std::vector<步骤例>& cases) {
    for (const auto& c : cases) {
        评定 v(kArea, target);
        if (!before.empty()) 评定各步(v, target, before);
        EXPECT_EQ(列出(评定各步(v, target, c.steps)), c.expected) << c.name;
    }
}

TEST(PellmarkParity可信评定Test, ABoxUnderACoverVouchesOnlyOnceItClearlyHoldsTheLookFromBeforeIt) {
    // A photo creeps over the target from the left: the cover is seen on
    // the step whose left half no longer holds the target's look. A box on
    // the photo afterwards was accepted by the same score that saw the
    // cover off, and vouched: at 0.43, barely over the limit the gate set
    // from a look already lowered by the cover (0.61), or at 0.87 against a
    // reference that had learned part of the photo as it crept in. Both are
    // now suspected until a box holds the look from before the cover; the
    // target coming out from under it does, and vouches.
    const cv::Mat target = 纹理(1), photo = 纹理(2), creeping = 左半被遮(target, photo);
    struct Case {
        const char* name;
        double before;  // the look score of the steps before the cover
        double onPhoto;  // the score of the box on the photo
    };
    const Case cases[] = {{"barely over the limit", 0.612, 0.426}, {"against a learned reference", 0.95, 0.87}};
    for (const auto& c : cases) {
        评定 v(kArea, target);
        const auto suspected = 评定各步(v, target,
                                    {{c.before}, {c.before}, {c.before - 0.15, 40, &creeping}, {c.onPhoto, 24, &photo},
                                     {c.onPhoto, 24, &photo}, {c.onPhoto, 24, &photo}, {0.9}, {0.9}});
        EXPECT_EQ(列出(suspected), "..SSSS..") << c.name;
    }
}

TEST(PellmarkParity可信评定Test, ABoxFoundAgainEarnsItsVouchAgainstTheLookFromBeforeTheLoss) {
    // The target was vouched at 0.95; then lost, and a box found again
    // beside it (on neither of two identical cards) at 0.55 on 13 to 15
    // points. The re-anchor cleared the vouched look, and the box's first
    // strong step set it from itself: it vouched for 84 frames. It is now
    // held to the look from before the loss until a step holds it, and a
    // box found on the target vouches at once.
    const cv::Mat target = 纹理(3);
    {
        评定 v(kArea, target);
        评定各步(v, target, {{0.95}, {0.95}, {0.95}});
        v.重新锚定(kArea, true);
        EXPECT_FALSE(v.找回可信(0.55));
        EXPECT_EQ(列出(评定各步(v, target, {{0.55, 14}, {0.56, 15}, {0.55, 13}, {0.54, 14}})), "SSSS");
    }
    {
        评定 v(kArea, target);
        评定各步(v, target, {{0.95}, {0.95}, {0.95}});
        v.重新锚定(kArea, true);
        EXPECT_TRUE(v.找回可信(0.9));
        EXPECT_EQ(列出(评定各步(v, target, {{0.9, 14}, {0.91, 15}, {0.6, 6}})), "..S");
    }
    // Nothing vouched before: nothing to earn against.
    评定 fresh(kArea, target);
    fresh.重新锚定(kArea, true);
    EXPECT_TRUE(fresh.找回可信(0.45));
}

TEST(PellmarkParity可信评定Test, ABoxWhoseLookHoldsSteadyOnTheTargetVouchesAgain) {
    // Suspected steps never vouched, and nothing but a vouch changed what
    // they were held to: after a flash the box was on the target at 0.64 to
    // 0.68 on the six points that survived it and stayed suspected to the
    // end (vouched at 0.99 before). A box whose look holds steady over five
    // steps now vouches again. A box carried off the target holds it at
    // about 0.5 just as steadily, and stays suspected; so does a box whose
    // size jumped, however steady its look (a card's ten dots spreading
    // take the box to twice its area at a steady look).
    const cv::Mat target = 纹理(4);
    逐例评定(target, {{0.99}, {0.99}, {0.99}}, {
        {"after a flash",
         {{0.65, 6}, {0.67, 6}, {0.64, 6}, {0.66, 6}, {0.68, 6}, {0.65, 6}, {0.67, 6}},
         "SSSS..."},
        {"twice the area",
         {{0.7, 10, nullptr, 2 * kArea},
          {0.71, 10, nullptr, 2 * kArea},
          {0.7, 10, nullptr, 2 * kArea},
          {0.72, 10, nullptr, 2 * kArea},
          {0.7, 10, nullptr, 2 * kArea},
          {0.71, 10, nullptr, 2 * kArea}},
         "SSSSSS"},
        {"carried off", {{0.52, 6}, {0.5, 6}, {0.53, 6}, {0.51, 6}, {0.52, 6}, {0.5, 6}, {0.52, 6}}, "SSSSSSS"},
    });
}

TEST(PellmarkParity可信评定Test, ABoxBarelyOverTheLookLimitDoesNotVouchOnAnyNumberOfPoints) {
    // A loose box on a turning target grew to twice its area on points of
    // the background; on the refill after it, 80 to 99 inliers held it at a
    // look of 0.42 to 0.45 and it vouched, reported good at IoU 0.43. Many
    // points tell nothing of what the box holds: a look barely over the
    // gate's limit does not vouch. A target a little turned or blurred,
    // held at 0.55 and more, still does, and the first clear look after
    // the weak ones vouches again.
    const cv::Mat target = 纹理(6);
    逐例评定(target, {{0.8}, {0.78}, {0.75}}, {
        {"barely over the limit", {{0.44, 99}, {0.45, 78}, {0.42, 77}, {0.42, 79}}, "SSSS"},
        {"after a few weak steps", {{0.48, 60}, {0.47, 60}, {0.56, 60}, {0.6, 60}}, "SS.."},
        {"turned or blurred", {{0.62, 40}, {0.57, 40}, {0.55, 40}, {0.56, 40}}, "...."},
    });
}

TEST(PellmarkParity可信评定Test, ABoxThatSlidOntoWhatTheReferenceLearnedIsSuspectedUntilItIsBack) {
    // Going backward, a photo had crept over the target and the reference
    // had learned part of it; found again, the box was carried off by the
    // photo at a learned look of 0.8 and more on 25 points, reported good
    // at IoU 0.33 to 0.45 for ten frames. Its likeness to the look the
    // target was drawn with fell from 0.62 to 0.34 in one step, then on
    // to 0.17. The steps from that fall on are suspected until a box is
    // back near 0.62.
    // A target turning away from its drawn look loses a few hundredths a
    // step, and a flash or a blur takes the learned look down with it.
    const cv::Mat target = 纹理(5);
    auto step = [](double look, double drawn) { return 步骤{look, 30, nullptr, kArea, drawn}; };
    逐例评定(target, {}, {
        {"carried off by the photo",
         {step(0.80, 0.88), step(0.66, 0.74), step(0.78, 0.69), step(0.84, 0.65), step(0.75, 0.57), step(0.82, 0.62),
          step(0.86, 0.34), step(0.81, 0.17), step(0.82, 0.21), step(0.62, 0.2), step(0.85, 0.52), step(0.9, 0.6),
          step(0.92, 0.7)},
         "......SSSS..."},
        {"turning away",
         {step(0.95, 0.9), step(0.95, 0.86), step(0.94, 0.82), step(0.95, 0.78), step(0.95, 0.74), step(0.94, 0.7),
          step(0.95, 0.66), step(0.95, 0.62), step(0.94, 0.58), step(0.95, 0.54), step(0.95, 0.5), step(0.94, 0.46)},
         "............"},
        {"a flash", {step(0.95, 0.95), step(0.95, 0.95), step(0.7, 0.66), step(0.72, 0.7), step(0.95, 0.95)}, "....."},
        // Going backward past the photo's edge, the box went with it: its
        // likeness to the drawn look fell from 0.87 to 0.43 in one step
        // while its learned look fell from 0.82 to 0.74, then held at 0.64
        // to 0.67, reported good at IoU 0.42 to 0.49.
        {"carried off, the learned look falling a little with it",
         {step(0.9, 0.95), step(0.92, 0.93), step(0.82, 0.87), step(0.74, 0.43), step(0.64, 0.28), step(0.67, 0.28),
          step(0.64, 0.29)},
         "...SSSS"},
    });
}

TEST(PellmarkParity可信评定Test, ABoxGrownAwayFromTheSizeItHeldTheDrawnLookAtDoesNotVouch) {
    // After a cover, a box crept onto the background by three hundredths
    // of its area a step on 25 to 30 points, which spread apart with it,
    // and the reference followed it: its learned look held at 0.9 while its
    // likeness to the drawn look fell from 0.97 to 0.24, and each step
    // passed the size check against the one before. It reached 2.6 times
    // the target's area, reported good at IoU 0.39. A box grown or shrunk
    // by half (log) from the size it last held the drawn look at, with that
    // likeness gone, is suspected; a target coming nearer holds its drawn
    // look at any size, and one back at its drawn look vouches. A cup
    // lifted towards the camera as it turns grows a little less while its
    // likeness to the drawn look falls.
    const cv::Mat target = 纹理(7);
    // `n` steps, each `growth` times the last one's area, from a likeness to
    // the drawn look of 0.97 falling by `fall` a step.
    auto run = [](int n, double growth, double fall) {
        std::vector<步骤> steps;
        for (int i = 0; i < n; ++i)
            steps.push_back({0.9, 30, nullptr, kArea * std::pow(growth, i), 0.97 - fall * i});
        return steps;
    };
    auto back = [](std::vector<步骤> steps) {
        steps.push_back({0.95, 30, nullptr, steps.back().面积, 0.9});
        return steps;
    };
    // A box that grew while it held the drawn look and then lost that look
    // at the grown size is suspected from the fall on, sooner than for its
    // size alone; one that shrinks, once it is a fifth (log) under the size
    // it last vouched at with that look.
    逐例评定(target, {}, {
        {"creeping onto the background", back(run(11, 1.1, 0.05)), ".......SSSS."},
        {"shrinking onto a part of it", run(11, 1 / 1.1, 0.05), "......SSSSS"},
        {"coming nearer", run(11, 1.1, 0), "..........."},
        {"lifted and turned", run(11, 1.03, 0.05), "..........."},
    });
}

TEST(PellmarkParity可信评定Test, ABoxThatGrewWhileItHeldTheDrawnLookAndThenLostItDoesNotVouch) {
    // A photo sliding off the target stretched the box by its points: it
    // grew by a fifth in seven steps on 45 points while its likeness to the
    // drawn look went from .92 to .79, then went off with the photo to
    // under .3 at that size while its learned look held at .8 to .9: four
    // frames at IoU 0.32 to 0.49 and three under 0.3 were reported good. It
    // is 1.3 times the area it had, under the size a box may run from its
    // drawn look at. A target that turns (a cup) loses its drawn look at
    // its size first, and may grow after; a target coming nearer keeps its
    // drawn look at the new size.
    const cv::Mat target = 纹理(8);
    auto step = [](double area, double drawn) { return 步骤{0.9, 45, nullptr, kArea * area, drawn}; };
    std::vector<步骤> grownThenLost, turnedThenLifted, nearerThenBlurred;
    for (int i = 0; i < 8; ++i) grownThenLost.push_back(step(std::pow(1.03, i), 0.99 - 0.02 * i));
    for (double drawn : {0.75, 0.6, 0.45, 0.3}) grownThenLost.push_back(step(std::pow(1.03, 7), drawn));
    for (double drawn : {0.97, 0.87, 0.77, 0.67, 0.57, 0.47, 0.37, 0.3}) turnedThenLifted.push_back(step(1, drawn));
    for (int i = 1; i <= 9; ++i) turnedThenLifted.push_back(step(std::pow(1.05, i), 0.3));
    // Nearer by a fifth holding the drawn look, then its likeness down by
    // 0.25 (a blur): not far enough to tell.
    for (int i = 0; i < 8; ++i) nearerThenBlurred.push_back(step(std::pow(1.03, i), 0.97));
    for (double drawn : {0.85, 0.75, 0.72}) nearerThenBlurred.push_back(step(std::pow(1.03, 7), drawn));
    逐例评定(target, {}, {
        {"grown on the target's look, then lost it", grownThenLost, ".........SSS"},
        {"turned at its size, then lifted", turnedThenLifted, "................."},
        {"nearer, then a little blurred", nearerThenBlurred, "..........."},
    });
}

TEST(PellmarkParity可信评定Test, ABoxBackFromASizeJumpVouchesOnlyOnceItHoldsTheLookFromBeforeIt) {
    // Six points took the box 26 px off a target moving on its own and
    // halved it; they grew it back to its size 50 px off, where it vouched
    // at a look of 0.78 (0.98 before the jump) on 8 and then 40 inliers,
    // and the reference learned it: 28 frames at IoU 0.35 reported good.
    // Back at its size, a box vouches again only on a step held by enough
    // points at about the look from before the jump; one found again starts
    // afresh, against the look from before its loss.
    const cv::Mat target = 纹理(8);
    const 步骤 jumped{0.66, 6, nullptr, kArea / 2};
    const 步骤 back{0.78, 8, nullptr, 0.95 * kArea};
    逐例评定(target, {{0.98}, {0.98}, {0.98}}, {
        {"carried off", {jumped, jumped, jumped, back, {0.79, 40}, {0.67, 30}, {0.7, 30}}, "SSSSSSS"},
        {"back on the target", {jumped, jumped, jumped, {0.9, 40}, {0.95, 40}}, "SSS.."},
        {"back on a handful of points", {jumped, jumped, jumped, {0.92, 6}, {0.92, 6}, {0.93, 30}}, "SSSSS."},
        {"only a little lower", {jumped, jumped, {0.88, 30}, {0.9, 30}}, "SS.."},
    });

    {
        // Not back at its size but where its own growth before the jump
        // leads: judged as any step is. Held to the look from before the
        // jump, a fast target's box was lost for 70 frames more, as the
        // search after a loss then started from far behind it.
        评定 v(kArea, target);
        std::vector<步骤> steps;
        for (int i = 1; i <= 5; ++i) steps.push_back({0.98, 40, nullptr, kArea * std::pow(1.1, i)});
        const double vouched = kArea * std::pow(1.1, 5);
        steps.push_back({0.66, 6, nullptr, vouched / 2});
        steps.push_back({0.66, 6, nullptr, vouched / 2});
        steps.push_back({0.8, 30, nullptr, vouched * std::pow(1.1, 3)});
        steps.push_back({0.8, 30, nullptr, vouched * std::pow(1.1, 4)});
        EXPECT_EQ(列出(评定各步(v, target, steps)), ".....SS..") << "grown on by its trend";
    }

    // Found again by a search from anywhere else, a box starts afresh,
    // against the look from before its loss; found from the box held back
    // from the jump, it is that box, and owes the same look.
    for (const bool fromHeldBox : {false, true}) {
        评定 v(kArea, target);
        评定各步(v, target, {{0.98}, {0.98}, jumped, jumped, back});
        const auto owed = v.跳变前外观分数();
        ASSERT_TRUE(owed.has_value());
        v.重新锚定(kArea, true);
        if (fromHeldBox) v.找回自跳变后未证框(*owed);
        EXPECT_EQ(v.跳变后外观已回(0.8, 40), !fromHeldBox);
        EXPECT_EQ(列出(评定各步(v, target, {{0.8, 40}, {0.8, 40}, {0.9, 40}, {0.8, 40}})),
                  fromHeldBox ? "SS.." : "....")
            << (fromHeldBox ? "found from the held box" : "found again");
    }
}

TEST(PellmarkParity可信评定Test, ABoxShrunkUnderTheSizeItHeldTheDrawnLookAtVouchesOnlyWithThatLook) {
    // A fast blurred target's box shrank on a handful of points onto a part
    // of the target, and back on 24 points it vouched at a learned look of
    // .86 with its likeness to the drawn look at .67, where .81 had held at
    // a fifth more area (IoU 0.49 reported good); after a pan, a box found
    // again at .59 of the area vouched before the loss, at a likeness of
    // .67 against .98, vouched once the reference had learned it. A box well
    // under the size it last held the drawn look at vouches only with that
    // look; one a little smaller, or blurred at its size, vouches as before.
    const cv::Mat target = 纹理(9);
    auto step = [](double area, double drawn) { return 步骤{0.9, 40, nullptr, kArea * area, drawn}; };
    const std::vector<步骤> held{{0.98, 40, nullptr, kArea, 0.98}, {0.98, 40, nullptr, kArea, 0.98}};
    逐例评定(target, held, {
        {"shrunk onto a part of it", {step(0.8, 0.8), step(0.8, 0.8), step(0.8, 0.9)}, "SS."},
        {"farther off", {step(0.8, 0.95), step(0.8, 0.95)}, ".."},
        {"a little smaller and blurred", {step(0.85, 0.8), step(0.85, 0.8)}, ".."},
        {"blurred at its size", {step(1, 0.8), step(1, 0.8)}, ".."},
    });
    // Found again, a box sets its own size, but not the size and the look
    // it is held to here.
    for (const double drawn : {0.67, 0.95}) {
        评定 v(kArea, target);
        评定各步(v, target, held);
        v.重新锚定(0.59 * kArea, true);
        EXPECT_EQ(列出(评定各步(v, target, {step(0.59, drawn), step(0.59, drawn)}, 0.59 * kArea)),
                  drawn < 0.8 ? "SS" : "..")
            << "found again at a likeness of " << drawn;
    }
}

TEST(PellmarkParity可信评定Test, ACoverCreepingOverOneSideTeachesTheReferenceNothingTillTheBoxIsBack) {
    // Going backward, a photo crept over the target from one side a bite a
    // step; the learned look fell by a few hundredths a step as the
    // reference took the photo in, and with the target hidden the box rode
    // off with it. Against the drawn look the covered half fell at every
    // step while the other held: from then on the reference learns nothing,
    // from any box, until one is back near the drawn look it had. The box
    // is vouched for all along. A side that stops losing for a step is no
    // such cover (a loose box on a turning target).
    const cv::Mat target = 纹理(11), photo = 纹理(12);
    // The target with its leftmost `width` columns taken by the photo.
    auto covered = [&](int width) {
        cv::Mat out = target.clone();
        if (width > 0) photo(cv::Rect(0, 0, width, 30)).copyTo(out(cv::Rect(0, 0, width, 30)));
        return out;
    };
    struct Look {
        int width;
        double score, drawn;
    };
    // Whether the reference may learn from each step ('L') or not ('.'),
    // and whether any step was suspected.
    auto learns = [&](const std::vector<Look>& steps) {
        评定 v(kArea, target);
        std::string out;
        bool suspected = false;
        for (const auto& l : steps) {
            const cv::Mat look = covered(l.width);
            评定::步 step;
            step.面积 = kArea;
            step.内点数 = 40;
            step.外观分数 = l.score;
            step.外观 = &look;
            step.参考 = &target;
            step.初始相关 = l.drawn;
            const auto grade = v.评定(step);
            suspected = suspected || grade.疑似();
            out += grade.可学外观() ? 'L' : '.';
            if (grade.可学外观()) v.记住参考(target);
            v.结束步(l.score, 40);
        }
        return std::make_pair(out, suspected);
    };
    const std::vector<Look> creeping = {{0, 0.99, 0.99}, {2, 0.98, 0.97}, {6, 0.96, 0.92}, {9, 0.94, 0.87},
                                        {12, 0.92, 0.82}, {15, 0.9, 0.77}};
    auto then = [](std::vector<Look> steps, const std::vector<Look>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    struct Case {
        const char* name;
        std::vector<Look> steps;
        const char* expected;
    };
    const Case cases[] = {
        {"creeping over the left side", then(creeping, {{0, 0.9, 0.8}, {0, 0.95, 0.9}, {0, 0.97, 0.95}}), "LLLLL..LL"},
        {"stopping for a step", {{0, 0.99, 0.99}, {2, 0.98, 0.97}, {6, 0.96, 0.92}, {6, 0.96, 0.92}, {9, 0.94, 0.87},
                                 {12, 0.92, 0.82}},
         "LLLLLL"},
    };
    for (const auto& c : cases) {
        const auto [got, suspected] = learns(c.steps);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_FALSE(suspected) << c.name;
    }
}

}  // namespace
}  // namespace velmora
