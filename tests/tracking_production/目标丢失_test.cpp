// The engine on generated clips with a known target over a real, shaking
// background, and on cup.mp4 against hand-marked outlines: it stays on
// targets that turn or move fast, and where the box leaves the target, or the
// target is hidden, the frame's state says so.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "tracking/production/core/PellmarkParity产品化Recovery跟踪器.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "已知目标片段.h"
#include "跟踪测试工具.h"
#include "跟踪记录基准.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

using Quad = std::vector<cv::Point2d>;

struct 帧评估 {
    int 帧;
    double IoU;
    double 中心误差;  // NaN without a box
    跟踪质量状态 状态;
    double 面积比 = NAN;  // the box's area over the truth's
};

bool 自信(跟踪质量状态 s) { return s == 跟踪质量状态::good || s == 跟踪质量状态::warning; }

cv::Point2d 中心(const Quad& q) { return (q[0] + q[1] + q[2] + q[3]) * 0.25; }

double 面积(const Quad& q) {
    double twice = 0;
    for (size_t i = 0; i < q.size(); ++i) twice += q[i].cross(q[(i + 1) % q.size()]);
    return std::fabs(twice) / 2;
}

cv::Rect2d 外接(const Quad& q) {
    double x0 = q[0].x, y0 = q[0].y, x1 = x0, y1 = y0;
    for (const auto& p : q) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Tracks `file` from `startFrame` with the upright box around `start`
// (forward only, or both ways over the whole clip) and compares each frame
// that has a truth.
std::vector<帧评估> 跟踪并评估(const std::filesystem::path& file, double fps, int frames, cv::Size size,
                              int startFrame, const Quad& start, bool bothWays,
                              const std::function<std::optional<Quad>(int)>& truth) {
    const cv::Rect2d b = 外接(start);
    const double W = size.width, H = size.height;
    事件收集器 c;
    PellmarkParity正式跟踪器 engine;
    engine.开始跟踪(请求(file, bothWays ? 0 : startFrame / fps, (frames - 1) / fps, startFrame / fps, b.x / W,
                         b.y / H, b.width / W, b.height / H),
                    c.处理器());
    EXPECT_TRUE(c.等待结束());
    std::lock_guard g(c.m);
    EXPECT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no ending");
    std::vector<帧评估> out;
    if (!c.结果) return out;
    for (const auto& f : c.结果->帧结果数组()) {
        const int index = static_cast<int>(std::lround(f.当前时间 * fps));
        const auto t = truth(index);
        if (!t) continue;
        帧评估 e{index, 0, NAN, f.质量状态};
        if (f.目标四边形) {
            Quad q;
            for (const auto& p : f.目标四边形->点数组()) q.emplace_back(p.x * W, p.y * H);
            e.IoU = 四边形IoU(q, *t);
            e.中心误差 = cv::norm(中心(q) - 中心(*t));
            e.面积比 = 面积(q) / 面积(*t);
        }
        out.push_back(e);
    }
    return out;
}

const 目标片段种类& 种类(const std::string& name) {
    for (const auto& k : 目标片段种类表())
        if (name == k.名称) return k;
    throw std::runtime_error("no clip kind " + name);
}

// Judged against what the run should follow: the target, or the loose box
// drawn around a turned target carried with it.
std::vector<帧评估> 跟踪种类(const 目标片段种类& kind, const std::filesystem::path& clip, bool bothWays) {
    const int start = bothWays ? (kind.双向起始帧 >= 0 ? kind.双向起始帧 : kind.帧数 / 2) : 0;
    return 跟踪并评估(clip, 目标片段帧率, kind.帧数, {目标片段宽, 目标片段高}, start, 目标框真值(kind, start), bothWays,
                      [&](int f) -> std::optional<Quad> {
                          if (f < 0 || f >= kind.帧数) return std::nullopt;
                          return 目标框真值(kind, f);
                      });
}

// Makes the kind's clip in a scratch folder and tracks it forward from frame 0.
std::vector<帧评估> 生成并向前跟踪(const 目标片段种类& kind) {
    const test::ScratchDir dir;
    const auto clip = 生成目标片段(kind, test::dataFile("shaky_walkway.mp4"), dir.path());
    EXPECT_FALSE(clip.empty()) << kind.名称;
    return clip.empty() ? std::vector<帧评估>{} : 跟踪种类(kind, clip, false);
}

double 平均IoU(const std::vector<帧评估>& frames) {
    double sum = 0;
    for (const auto& f : frames) sum += f.IoU;
    return frames.empty() ? 0 : sum / static_cast<double>(frames.size());
}

// No frame whose box is off the target (IoU under 0.3) is reported good or warning.
void 期望离开目标的帧不报跟踪(const std::vector<帧评估>& frames) {
    for (const auto& f : frames) {
        if (f.IoU < 0.3) {
            EXPECT_FALSE(自信(f.状态)) << "frame " << f.帧 << " is off its target (IoU " << f.IoU << ") but reported "
                                       << enumRawValue(f.状态);
        }
    }
}

TEST(目标片段IoU, ABoxWhollyOutsideThePictureOverlapsNothing) {
    // A box carried out of the picture leaves nothing inside it: the IoU of
    // its part inside against the target's is 0, not an abort that ends a
    // family's sweep at that seed.
    const Quad target{{100, 100}, {200, 100}, {200, 180}, {100, 180}};
    const Quad outside{{-300, 100}, {-200, 100}, {-200, 180}, {-300, 180}};
    EXPECT_EQ(四边形IoU(画面内部分(outside), 画面内部分(target)), 0);
    EXPECT_EQ(四边形IoU(target, {}), 0);
    EXPECT_NEAR(四边形IoU(target, target), 1, 1e-9);
}

TEST(目标片段IoU, TwoBoxesCutAtTheSamePictureEdgeOverlapAsTheyDo) {
    // A target 44 % out past the left edge and its box 0.8 px off it: both
    // cut at the edge, their parts inside lie along it a few millionths of
    // a pixel apart, and the overlap was measured at IoU 0.50 where it is
    // 0.99 (frames reported good counted as boxes half off the target).
    const Quad box{{-33.7935692, 300.04911}, {127.183693, 299.404989}, {124.579636, 419.763004}, {-33.5731203, 418.529176}};
    const Quad target{{-34.4951987, 300}, {125.504801, 300}, {125.504801, 420}, {-34.4951987, 420}};
    const Quad shifted{{-43.0, 300}, {117.0, 300}, {117.0, 420}, {-43.0, 420}};
    struct Case {
        const Quad& a;
        const Quad& b;
        double iou;
    };
    // The shifted box: its part inside is 117 x 120 of the target's 125.5 x 120.
    for (const Case c : {Case{box, target, 0.985}, Case{target, box, 0.985}, Case{shifted, target, 117.0 / 125.504801}})
        EXPECT_NEAR(四边形IoU(画面内部分(c.a), 画面内部分(c.b)), c.iou, 0.01);
    const Quad inside = 画面内部分(target);
    ASSERT_EQ(inside.size(), 4u);
    EXPECT_NEAR(std::fabs(cv::contourArea(std::vector<cv::Point2f>(inside.begin(), inside.end()))), 125.504801 * 120,
                0.01);
}

TEST(正式跟踪器目标, ABoxThatLeftItsTargetIsNotReportedAsTracking) {
    // Tracked forward, the box of the slowly drifting target used to slide
    // onto the background a little past frame 60 and stay there reported as
    // good. A box whose content no longer holds the target's look is held
    // and then lost instead, so the run stays on the target.
    const auto& kind = 目标片段种类表()[0];
    ASSERT_STREQ(kind.名称, "smooth");
    const auto frames = 生成并向前跟踪(kind);
    期望离开目标的帧不报跟踪(frames);
    EXPECT_GT(平均IoU(frames), 0.75);
}

TEST(正式跟踪器目标, StaysOnTargetsThatTurnFarOrMoveFastInBothDirections) {
    // The losses mended: a target turning by up to 60 degrees was lost for a
    // tenth of the frames forward and a fifth both ways (the model with the
    // lowest inlier error explained a third of the points and failed the
    // gate, while the similarity explained most), and a blurred target
    // crossing at 30 px a frame was lost after three frames forward from the
    // middle (its features were dropped one by one and never detected again).
    // Measured after the mend: mean IoU 0.95 to 0.99, no frame under 0.3.
    // Forward, the 60-degree target now keeps the features its steps leave
    // it (they are detected afresh only when a step fails), and its box
    // drifts by a few pixels while it turns: mean IoU 0.87.
    // The lid of box.mp4 turning by 30 degrees was lost for good once it had
    // turned 30 to 40 degrees (mean IoU 0.22 forward, 0.43 both ways): its
    // grown box took the moved working region off the small-target path, the
    // run built its frames for the whole picture from then on, and no frame
    // matched the reference any more. Measured after the mend: 0.99.
    struct Case {
        const char* kind;
        bool bothWays;
        double meanIoU;
    };
    const Case cases[] = {{"rotate60", false, 0.85}, {"rotate60", true, 0.9}, {"fast30", true, 0.9},
                          {"lid30", false, 0.9},     {"lid30", true, 0.9}};
    const test::ScratchDir dir;
    std::map<std::string, std::filesystem::path> clips;
    for (const auto& c : cases) {
        const auto& kind = 种类(c.kind);
        if (!clips.count(c.kind)) clips[c.kind] = 生成目标片段(kind, test::dataFile("shaky_walkway.mp4"), dir.path());
        ASSERT_FALSE(clips[c.kind].empty()) << c.kind;
        const auto frames = 跟踪种类(kind, clips[c.kind], c.bothWays);
        ASSERT_EQ(frames.size(), static_cast<size_t>(kind.帧数)) << c.kind;
        int off = 0;
        for (const auto& f : frames) off += f.IoU < 0.3;
        EXPECT_GT(平均IoU(frames), c.meanIoU) << c.kind << (c.bothWays ? " both ways" : " forward");
        EXPECT_EQ(off, 0) << c.kind << (c.bothWays ? " both ways" : " forward");
    }
}

TEST(正式跟踪器目标, AFastTargetAmongWalkingPeopleIsNeverReportedOnAnotherObject) {
    // A 150 x 80 target sweeping at 20 px a frame, blurred, through the
    // walkway's people. Every path that accepts a box (the step, its anchor,
    // the feature refill, the local, expanded and whole-picture searches)
    // holds it to the target's reference look, so no frame whose box is off
    // the target is reported as tracking. Forward from frame 0 the run lost
    // the target for good after frame 165 (mean IoU 0.53); with the refill on
    // failed steps it finds it again for stretches (0.61).
    const auto& kind = 种类("crowd");
    const auto frames = 生成并向前跟踪(kind);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kind.帧数));
    期望离开目标的帧不报跟踪(frames);
    EXPECT_GT(平均IoU(frames), 0.58);
}

TEST(正式跟踪器目标, AHiddenTargetIsNeverReportedAsTracked) {
    // A grey card covers the drifting target wholly for frames 40 to 55; at
    // frame 37 it already covers two thirds of it, and the box on the visible
    // third must not be reported as tracking either (on every texture).
    const auto& kind = 种类("occluded");
    for (unsigned texture : {0u, 1u, 2u}) {
        const test::ScratchDir dir;
        const auto clip = 生成目标片段(kind, test::dataFile("shaky_walkway.mp4"), dir.path(), texture);
        ASSERT_FALSE(clip.empty()) << texture;
        int hidden = 0;
        for (const auto& f : 跟踪种类(kind, clip, false)) {
            const double share = 遮挡比例(kind, f.帧);
            hidden += share > 0.9;
            if (share > 0.6 || f.IoU < 0.3) {
                EXPECT_FALSE(自信(f.状态)) << "texture " << texture << " frame " << f.帧 << " (hidden " << share
                                           << ", IoU " << f.IoU << ") reported " << enumRawValue(f.状态);
            } else if (自信(f.状态)) {
                EXPECT_GT(f.IoU, 0.8) << "texture " << texture << " frame " << f.帧;
            }
        }
        EXPECT_GE(hidden, 14) << texture;
    }
}

TEST(正式跟踪器目标, APhotoCrossingTheTargetDoesNotBecomeItsLook) {
    // A photo larger than the target and as textured slides over it at 8 px
    // a frame. While it crept over the box, steps were still accepted with a
    // good look score and blended their look into the reference by half, so
    // within a few frames the reference was half the photo's: once the photo
    // had gone, the target, fully in view again from frame 105, scored 0.41
    // against it and was not found again before frame 167 forward and 152
    // both ways (mean IoU 0.46 and 0.42). The look now follows only steps
    // whose score and inliers hold and whose box is not covered on one side.
    const auto& kind = 种类("photocard");
    const test::ScratchDir dir;
    const auto clip = 生成目标片段(kind, test::dataFile("shaky_walkway.mp4"), dir.path());
    ASSERT_FALSE(clip.empty());
    int clear = 0;  // the first frame after the photo has left the target
    for (int f = kind.帧数 - 1; f > 0 && 遮挡比例(kind, f - 1) == 0; --f) clear = f - 1;
    ASSERT_GT(clear, 90);
    for (const bool bothWays : {false, true}) {
        const auto frames = 跟踪种类(kind, clip, bothWays);
        ASSERT_EQ(frames.size(), static_cast<size_t>(kind.帧数));
        int after = 0, found = 0;
        for (const auto& f : frames) {
            const double share = 遮挡比例(kind, f.帧);
            if (share > 0.6 || f.IoU < 0.3) {
                EXPECT_FALSE(自信(f.状态)) << "frame " << f.帧 << " (hidden " << share << ", IoU " << f.IoU
                                           << ") reported " << enumRawValue(f.状态)
                                           << (bothWays ? " both ways" : " forward");
            }
            // Within a second of the photo leaving, the target is held again.
            if (f.帧 >= clear + 30) {
                ++after;
                found += 自信(f.状态) && f.IoU > 0.7;
            }
        }
        EXPECT_GE(found, after * 9 / 10) << (bothWays ? "both ways" : "forward");
    }
}

// The kind a family draws from a seed, its clip made in `dir` with the
// seed's texture.
std::pair<目标片段种类, std::filesystem::path> 生成族片段(const std::string& family, unsigned seed,
                                                      const std::filesystem::path& dir) {
    for (const auto& f : 目标片段族表()) {
        if (family != f.名称) continue;
        auto drawn = f.抽取(seed);
        auto clip = 生成目标片段(drawn.种类, test::dataFile("shaky_walkway.mp4"), dir, seed);
        return {std::move(drawn.种类), std::move(clip)};
    }
    throw std::runtime_error("no clip family " + family);
}

TEST(正式跟踪器目标, AnObjectCreepingOverTheTargetDoesNotBecomeItsLook) {
    // A textured object slides over the target a few pixels a frame. Each
    // step's look differed little from the last step's, and the reference
    // look took in a little more of the object every step: going backward
    // from the middle, the box rode off on the object reported good (8
    // frames off the target or with it mostly hidden, a 226 x 251 photo; 2,
    // a 300 x 200 one at 8.2 px a frame). The look is now also held against
    // the look of a few vouched steps before, where the covered half has
    // changed and the other has not. Once that cover was seen, a box on the
    // photo still saw it off at a look barely over the limit (0.41 to 0.46,
    // 13 frames with the target wholly hidden, the 300 x 200 photo at 8 px
    // a frame): it now must hold the look from before the cover clearly.
    struct Case {
        const char* family;
        unsigned seed;
        bool bothWays;
    };
    const Case cases[] = {{"occluder-size", 3, true}, {"occluder-speed", 3, true}, {"occluder-texture", 4, true}};
    for (const auto& c : cases) {
        const test::ScratchDir dir;
        const auto [kind, clip] = 生成族片段(c.family, c.seed, dir.path());
        ASSERT_FALSE(clip.empty()) << c.family;
        const auto frames = 跟踪种类(kind, clip, c.bothWays);
        ASSERT_EQ(frames.size(), static_cast<size_t>(kind.帧数)) << c.family;
        for (const auto& f : frames) {
            const double share = 遮挡比例(kind, f.帧);
            if (share > 0.6 || f.IoU < 0.3) {
                EXPECT_FALSE(自信(f.状态)) << c.family << "#" << c.seed << " frame " << f.帧 << " (hidden " << share
                                           << ", IoU " << f.IoU << ") reported " << enumRawValue(f.状态);
            }
        }
    }
}

// A family's kind tracked forward from its first frame or both ways: the
// frames where 60 % of the target or less is hidden.
std::vector<帧评估> 目标在画面的帧(const std::string& family, unsigned seed, bool bothWays) {
    const test::ScratchDir dir;
    const auto made = 生成族片段(family, seed, dir.path());
    const 目标片段种类& kind = made.first;
    EXPECT_FALSE(made.second.empty()) << family;
    auto frames = 跟踪种类(kind, made.second, bothWays);
    EXPECT_EQ(frames.size(), static_cast<size_t>(kind.帧数)) << family << "#" << seed;
    std::erase_if(frames, [&kind](const 帧评估& f) { return 遮挡比例(kind, f.帧) > 0.6; });
    return frames;
}

// A frame reported good holds the target by IoU 0.5 at least.
void 期望报好的帧压住目标(const std::vector<帧评估>& frames) {
    for (const auto& f : frames)
        if (f.状态 == 跟踪质量状态::good) {
            EXPECT_GE(f.IoU, 0.5) << "frame " << f.帧 << " reported good";
        }
}

TEST(正式跟踪器目标, ABoxCarriedOffByACoverTheLookHadLearnedIsNotReportedGood) {
    // A 300 x 200 photo crosses the target at 8 px a frame. Going backward,
    // the reference had learned part of the photo while it crept over the
    // target; found again under it, the box was carried off by the photo at
    // a learned look of 0.8 while its likeness to the look the target was
    // drawn with fell from 0.62 to 0.17, and ten frames at IoU 0.33 to 0.45
    // were reported good. A good box holds the target by IoU 0.5 at least,
    // and one off it (IoU under 0.3) is neither good nor a warning.
    // #111 both ways: at the photo's edge the box went with it, its drawn
    // likeness falling from .87 to .43 in one step while its learned look
    // fell from .82 to .74 (four frames at IoU 0.42 to 0.49 good).
    // #11 forward: the photo leaving stretched the box by a fifth while it
    // still held the drawn look, then took it off (IoU 0.32 to 0.49 good on
    // frames 100 to 103, under 0.3 on 104 to 106).
    // #927 both ways, #80563 forward: the photo crept over one side a bite
    // a step, too little a step for the learned look to fall by much, and
    // the reference took it in; with the target hidden the box went with
    // the photo at a learned look of .97 to .99 (62 and 73 frames off the
    // target good or warning), though against the drawn look the covered
    // half had fallen from 1.0 to .5 in a few steps while the other held.
    struct Case {
        unsigned seed;
        bool bothWays;
    };
    for (const Case c : {Case{7, true}, Case{111, true}, Case{11, false}, Case{927, true}, Case{80563, false}})
        for (const auto& f : 目标在画面的帧("occluder-direction", c.seed, c.bothWays)) {
            if (f.状态 == 跟踪质量状态::good) {
                EXPECT_GE(f.IoU, 0.5) << "#" << c.seed << " frame " << f.帧 << " reported good";
            }
            if (f.IoU < 0.3) {
                EXPECT_FALSE(自信(f.状态)) << "#" << c.seed << " frame " << f.帧 << " reported "
                                           << enumRawValue(f.状态);
            }
        }
}

TEST(正式跟踪器目标, ALooseBoxGrownOntoTheBackgroundIsNotReportedGood) {
    // A loose box on a target turned 30 degrees and turning on. #10 both
    // ways: going backward, the box grew to 1.8 times the target's area,
    // and on the points found afresh in it (80 to 99 inliers) it vouched at
    // a look of 0.42 to 0.45: four frames at IoU 0.43 were reported good.
    // The look wears down as the target turns in the box, and a box taken
    // up after held steps on a handful of points was held only to the look
    // last vouched less 0.3. #80563 forward: vouched last at .52, the box
    // took up 36 px off the target after six held steps, at .53 on 6 of 142
    // points, and stayed on the background beside it (on 57 inliers later):
    // 20 frames at IoU 0.44 to 0.50 were reported good. #803 both ways:
    // vouched last at .62, it took up 60 px off after 14 held steps, at .58
    // on 6 points (IoU 0.34, good).
    struct Case {
        unsigned seed;
        bool bothWays;
    };
    for (const Case c : {Case{10, true}, Case{80563, false}, Case{803, true}}) {
        SCOPED_TRACE("turning-loose#" + std::to_string(c.seed) + (c.bothWays ? " both ways" : " forward"));
        期望报好的帧压住目标(目标在画面的帧("turning-loose", c.seed, c.bothWays));
    }
}

TEST(正式跟踪器目标, ABoxGrownAwayFromTheTargetIsNotReportedGood) {
    // After a photo crossed the target, the box found again crept onto the
    // background by three hundredths of its area a frame, and the reference
    // followed it: frames 93 to 132 grew it to 2.6 times the target's area,
    // reported good, 17 of them at IoU 0.39 to 0.50.
    const auto frames = 目标在画面的帧("occluder-size", 100, false);
    期望报好的帧压住目标(frames);
    for (const auto& f : frames)
        if (f.状态 == 跟踪质量状态::good) {
            EXPECT_LT(f.面积比, 2) << "frame " << f.帧 << " reported good";
        }
}

TEST(正式跟踪器目标, ABoxCarriedOffWhileItsSizeJumpedIsNotReportedGood) {
    // Pans under a target moving on its own. At frame 258 six points took
    // the box 26 px off and halved it; by 264 they had grown it back to its
    // size 50 px off the target, where it vouched at a look of 0.78 against
    // 0.98 before the jump, and the reference learned it: frames 266 to 299
    // were reported good at IoU 0.35, 28 of them with the target in view.
    期望报好的帧压住目标(目标在画面的帧("pan-moving", 6, false));
}

TEST(正式跟踪器目标, ABoxFoundAgainShrunkOntoAPartOfTheTargetIsNotReportedGood) {
    // After a whip pan the box was found again at .59 of the area vouched
    // before the loss, 29 px off the target's centre, with its likeness to
    // the drawn look at .67 against .98; once the reference had learned
    // it, frames 102 to 111 were reported good at IoU 0.499.
    期望报好的帧压住目标(目标在画面的帧("pan", 3278, false));
}

TEST(正式跟踪器目标, AFastBlurredTargetsBoxOnHalfOfItOrBesideItIsNotReportedGood) {
    // Fast blurred targets, tracked forward, whose box took up beside them
    // on a handful of points; the reference then learned the box, and a
    // blurred target matches itself a quarter of its width off about as
    // well, so no later look told the places apart.
    struct Case {
        unsigned seed;
        const char* what;
    };
    const Case cases[] = {
        {14, "shrank onto half the target, and at frame 286 vouched on 24 points at IoU 0.49 with its likeness "
             "to the drawn look at .67, where .81 had held at a fifth more area"},
        {10, "where the target turned back at the picture's edge, jumped in size on 7 points 47 px off it; 69 "
             "suspected steps on, it vouched on 8 points at 1.64 times the vouched area, as the vouched steps' "
             "slow growth carried over all those steps excused (frames 142 to 147 good at IoU 0.47 to 0.49)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fast-long#" + std::to_string(c.seed) + ": " + c.what);
        期望报好的帧压住目标(目标在画面的帧("fast-long", c.seed, false));
    }
}

TEST(正式跟踪器目标, ABoxFoundOnTheTargetAwayFromABoxHeldAfterASizeJumpIsReportedGood) {
    // Pans under a target moving on its own. A box held after its size
    // jumped slid 225 px off the target; the search from it found the
    // target 21 px from its centre at frame 206 (IoU 0.69), nowhere near
    // the held box, so nothing of that box's doubt is the found box's.
    for (const auto& f : 目标在画面的帧("pan-moving", 602, false))
        if (f.帧 >= 206 && f.帧 <= 215) {
            EXPECT_GE(f.IoU, 0.6) << "frame " << f.帧;
            EXPECT_EQ(f.状态, 跟踪质量状态::good) << "frame " << f.帧 << " at IoU " << f.IoU;
        }
}

TEST(正式跟踪器目标, ABoxAnIdenticalCopyTookAwayIsNotReportedAsTracking) {
    // An identical copy passes over the target at 5.2 px a frame and stops
    // 280 px past it. The box took up again on the copy while it covered
    // the target and rode it away, reported good on 128 frames with the
    // target in view beside it. Where the target was, carried on by its
    // own motion, it holds its look again nearer than the box: the box is
    // one of two, and no longer vouched for. (The frames while the copy
    // still covers the target are not told apart.)
    期望离开目标的帧不报跟踪(目标在画面的帧("twin", 1, false));
}

TEST(正式跟踪器目标, ABoxOnACopyIsNotVouchedForAgainOnceTheTargetShowedWhereItWas) {
    // A copy at 9 px a frame passes straight over a target that keeps its
    // place. The box took up on the copy while it covered the target and
    // rode it away; from frame 47 the place it was lost at shows the target
    // nearer it than the box, and the box is suspected. A look check let a
    // step through at 54, and the next step took the place it watches
    // afresh from the last vouched box, on the copy: the place then moved
    // with the copy, and 49 frames at IoU 0 were reported good. The place
    // that showed the target is kept; a frame now and then where the target
    // matches its look a little under the limit is still let through.
    // (Frames 38 to 46, before the target is out from under the copy enough
    // to match, are not told apart.)
    const auto frames = 目标在画面的帧("twin", 0, false);
    const auto shown = std::find_if(frames.begin(), frames.end(), [](const 帧评估& f) {
        return f.IoU < 0.3 && f.状态 == 跟踪质量状态::suspectedLost;
    });
    ASSERT_NE(shown, frames.end()) << "the box off the target was never suspected";
    const auto vouched = std::count_if(shown, frames.end(), [](const 帧评估& f) { return f.IoU < 0.3 && 自信(f.状态); });
    EXPECT_LE(vouched, 5) << "frames off the target reported good or warning from frame " << shown->帧;
}

TEST(正式跟踪器目标, ABoxRidingACopyAwayFromWhereTheTargetWasIsNotReportedGood) {
    // An identical copy comes over a target that keeps about its place and
    // takes the box with it. On #11 (7 px a frame, stopping beside it) the
    // target came out from under the copy where it was matching its look
    // only .44 to .56, under what counted as another target, and two boxes
    // at IoU 0.38 to 0.42 were reported good; later the place watched,
    // carried on for seconds along the target's motion from before the
    // loss, had left the target (which drifts along a curve), and 24
    // frames at IoU 0 were reported good. On #3 (7.5 px a frame, from
    // 100 px off) a search found the copy coming and vouched for it, and
    // the box rode it in over the target: three frames at IoU 0.31 to 0.41
    // were reported good with the target half covered. On #8 (8.4 px a
    // frame, straight over it) the points were all gone for six steps under
    // the copy, the box took up again on the copy on 8 points at a look of
    // .99 and vouched at once; it rode the copy off and three frames at IoU
    // 0.33 to 0.42 were reported good before the place showed the target.
    // On #23817 (6.2 px a frame, stopping
    // beside it) a box that took up after a dozen steps with no points sat
    // on a few of them for three steps and then rode the copy away: 120
    // frames off the target were reported good or warning. On #80563 (5.7
    // px a frame, 21 px aside) and #7310 (7.3 px a frame, 16 px aside) the
    // step lost the box under the copy after a few weak or suspected steps,
    // and the search over the whole picture from the drawn look found the
    // copy 43 to 58 px off, covering half the target, at a look of .75 to
    // .98: it vouched at once, IoU 0.35 and 0.43. A box that takes up after
    // steps with no points, soon after something beside it held the look,
    // vouches only once it follows the way the target was going, whichever
    // search found it.
    struct Case {
        unsigned seed;
        bool bothWays;
    };
    for (const Case c : {Case{11, false}, Case{3, false}, Case{8, false}, Case{23817, false}, Case{80563, false},
                         Case{7310, false}}) {
        SCOPED_TRACE("twin#" + std::to_string(c.seed) + (c.bothWays ? " both ways" : " forward"));
        const auto frames = 目标在画面的帧("twin", c.seed, c.bothWays);
        期望报好的帧压住目标(frames);
        期望离开目标的帧不报跟踪(frames);
    }
}

// Tracks a family's kind forward from its first frame: the target is off
// its box (IoU under 0.3) on at most `maxOff` frames, none of them reported
// good or warning, and the mean IoU is over `minIoU`.
void 期望跟回目标(const std::string& family, unsigned seed, int maxOff, double minIoU) {
    const test::ScratchDir dir;
    const auto [kind, clip] = 生成族片段(family, seed, dir.path());
    ASSERT_FALSE(clip.empty()) << family;
    const auto frames = 跟踪种类(kind, clip, false);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kind.帧数)) << family;
    期望离开目标的帧不报跟踪(frames);
    const auto off = std::count_if(frames.begin(), frames.end(), [](const 帧评估& f) { return f.IoU < 0.3; });
    EXPECT_LE(off, maxOff) << family << "#" << seed;
    EXPECT_GT(平均IoU(frames), minIoU) << family << "#" << seed;
}

TEST(正式跟踪器目标, ATargetSharpAgainAfterAFastCameraPanIsFoundAgain) {
    // Two whip pans of 225 px, 60 px a frame at the fastest, with the
    // target in full view throughout. The searches after the loss looked
    // for it where it was last seen, with the flow of single points, which
    // does not reach that far: it was lost for 35 frames (mean IoU 0.69). A
    // search now also starts from the last view moved by the camera's shift.
    期望跟回目标("pan", 0, 12, 0.85);
}

TEST(正式跟踪器目标, AFastTargetIsLookedForWhereItsOwnMotionTookIt) {
    // A blurred target at 22 px a frame. Where a step lost it, the searches
    // looked around the last boxes, where the target had already left, and
    // it stayed lost from frame 23 to the end (82 frames reported lost, mean
    // IoU 0.18). A search now also starts where the target's recent motion
    // took it, kept inside the picture, and around the box it had: the
    // target is found again within a few frames, also where it turns back at
    // the picture's edge (frame 45).
    期望跟回目标("target-speed", 0, 15, 0.6);
}

TEST(正式跟踪器目标, ALostRunSearchesEveryFrameDuringTheHoldAndThenEveryFourth) {
    struct Case {
        int64_t failed;
        bool searches;
    };
    const Case cases[] = {{1, true},   {15, true},  {16, false}, {18, false},
                          {19, true},  {20, false}, {23, true},  {1000003, true}};
    for (const auto& c : cases)
        EXPECT_EQ(PellmarkParity产品化Recovery跟踪器::应搜索(c.failed, 15), c.searches) << c.failed;
    EXPECT_TRUE(PellmarkParity产品化Recovery跟踪器::应搜索(4, 0));
    EXPECT_FALSE(PellmarkParity产品化Recovery跟踪器::应搜索(5, 0));
}

std::map<int, Quad> 杯子标记() {
    std::ifstream in(夹具文件("cup_hand_marks.csv"));
    std::map<int, Quad> marks;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream cells(line);
        std::vector<double> v;
        for (std::string cell; std::getline(cells, cell, ',');) v.push_back(std::stod(cell));
        if (v.size() == 9) marks[static_cast<int>(v[0])] = {{v[1], v[2]}, {v[3], v[4]}, {v[5], v[6]}, {v[7], v[8]}};
    }
    return marks;
}

TEST(正式跟踪器目标, OnCupMp4EveryBoxReportedAsTrackedHoldsTheCup) {
    // A dark, nearly plain cup turned by a hand before a white wall; its
    // outline is marked by hand on every 20th frame (about +-8 px). Tracked
    // forward from frame 0 and both ways from frame 160, every marked frame
    // reported good or warning has its box on the cup (IoU over 0.5; the
    // boxes on the cup score 0.77 to 0.88 against the marked outline), and
    // forward the upright frames before the cup tilts are within 8 px of the
    // marked centre (measured 0.1 to 0.5 px).
    const auto marks = 杯子标记();
    ASSERT_EQ(marks.size(), 12u);
    const auto truth = [&](int f) -> std::optional<Quad> {
        const auto it = marks.find(f);
        return it == marks.end() ? std::nullopt : std::optional<Quad>(it->second);
    };
    for (const int start : {0, 160}) {
        const auto frames = 跟踪并评估(test::dataFile("cup.mp4"), 26.777, 217, {640, 480}, start, marks.at(start),
                                       start != 0, truth);
        ASSERT_EQ(frames.size(), 12u) << start;
        for (const auto& f : frames) {
            if (自信(f.状态)) {
                EXPECT_GT(f.IoU, 0.5) << "from " << start << ", frame " << f.帧;
            }
            if (start == 0 && f.帧 <= 40) {
                EXPECT_LE(f.中心误差, 8.0) << "frame " << f.帧;
            }
        }
    }
}


// A 640 x 360 clip of a card the colour of the plain background, moving
// right at 1 px a frame, whose only texture is ten soft dots: from frame 20
// they spread from the card's centre (or gather to it) by a factor of
// `perFrame` a frame, up to `spread`, while the card keeps its size (a
// picture on a screen zooming while the screen stays).
cv::Rect2d 点卡片(int f) { return {200 + 1.0 * f, 130, 160, 100}; }

std::filesystem::path 生成点卡片片段(const std::filesystem::path& dir, int frames, double spread, double perFrame) {
    const cv::Point2d dots[] = {{-50, -28}, {-20, -30}, {15, -25}, {48, -32}, {-42, 0},
                                {-8, 5},    {30, -2},   {-35, 30}, {5, 28},   {45, 25}};
    const double step = spread > 1 ? perFrame : 1 / perFrame;
    return 编码帧序列(dir, "dots.mp4", frames, [&](int i) {
        cv::Mat f(360, 640, CV_8UC3, cv::Scalar(110, 110, 110));
        const cv::Rect2d card = 点卡片(i);
        const cv::Point2d c(card.x + card.width / 2, card.y + card.height / 2);
        const double k = std::pow(step, std::max(i - 19, 0));
        const double at = spread > 1 ? std::min(k, spread) : std::max(k, spread);
        for (const auto& d : dots) cv::circle(f, c + d * at, 4, cv::Scalar(30, 30, 30), -1, cv::LINE_AA);
        cv::GaussianBlur(f, f, {0, 0}, 1.5);
        return f;
    });
}

Quad 矩形角点(const cv::Rect2d& r) { return {r.tl(), {r.x + r.width, r.y}, r.br(), {r.x, r.y + r.height}}; }

TEST(正式跟踪器目标, ABoxThatJumpsInSizeOnAHandfulOfPointsIsNotReportedAsTracking) {
    // The ten dots are all the features the card has. When they spread (or
    // gather), the box follows them in three steps to 2.34 (0.44) times the
    // card's area, and stays so; the dots' own pairwise scale shows the same
    // change, but on fewer inliers than can tell a target's change of size
    // from points off it. Were such steps taken as the target's, the frames
    // from 21 (22) on would be reported good with a box of twice the card's
    // area (half of it) or more, at an IoU of 0.42 (0.44), above what the
    // off-target checks catch; they are suspected lost.
    // Spreading by 6 % a frame, each step's change of size was within what
    // the steps before it had shown, since those steps, on the same ten
    // points, had shown the same growth: the box grew to 2.25 times the
    // card's area reported good. Only steps on enough points now tell the
    // target's size.
    struct Case {
        double spread, perFrame;
    };
    const Case cases[] = {{1.5, 1.18}, {1 / 1.5, 1.18}, {1.5, 1.06}, {1 / 1.5, 1.06}};
    const int frames = 45;
    for (const auto [spread, perFrame] : cases) {
        const test::ScratchDir dir;
        const auto clip = 生成点卡片片段(dir.path(), frames, spread, perFrame);
        ASSERT_FALSE(clip.empty());
        const auto res = 跟踪并评估(clip, 30, frames, {640, 360}, 0, 矩形角点(点卡片(0)), false,
                                    [&](int f) -> std::optional<Quad> {
                                        if (f < 0 || f >= frames) return std::nullopt;
                                        return 矩形角点(点卡片(f));
                                    });
        ASSERT_EQ(res.size(), static_cast<size_t>(frames)) << spread << " by " << perFrame;
        int offSize = 0;
        for (const auto& f : res) {
            EXPECT_FALSE(f.帧 < 20 && !自信(f.状态)) << "spread " << spread << " by " << perFrame << " frame " << f.帧;
            if (!(std::fabs(std::log(f.面积比)) > std::log(2.0))) continue;
            ++offSize;
            EXPECT_FALSE(自信(f.状态)) << "spread " << spread << " by " << perFrame << " frame " << f.帧 << " (box "
                                       << f.面积比 << " times the card's area) reported " << enumRawValue(f.状态);
        }
        // The box does go off the card's size: the case is reached.
        EXPECT_GE(offSize, 10) << spread << " by " << perFrame;
    }
}

}  // namespace
