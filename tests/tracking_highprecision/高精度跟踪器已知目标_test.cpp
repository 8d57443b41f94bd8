// The high-precision engine on known-target clips over a real walkway seen
// through a shaking camera: a fast motion-blurred target (and a box slid a
// few pixels off one, and a small one shaken by a hand), no frame off the
// target reported tracked, a jump in the frame times, a flash of the whole
// picture, a box drawn around a turned target, and whip pans over a target
// moving on its own.

#include "tracking/highprecision/engine/高精度跟踪器.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/common/test_support.h"
#include "tracking/highprecision/高精度跟踪工具.h"
#include "tracking_production/已知目标片段.h"
#include "高精度跟踪器测试支持.h"

namespace velmora {
namespace {

using 高精度测试::临时目录;
using 高精度测试::运行;

TEST(高精度跟踪器Test, AFastBlurredTargetIsFollowedAcrossThePicture) {
    // The known-target clip crossing the picture at 30 px a frame, blurred
    // over each frame's move, tracked forward. Its low-contrast target lost
    // most of its points within a few frames; the look check those steps ask
    // for scored 0.03 on a box on the target (the smeared edges mixed in a
    // bright pole behind it) and the run was lost at frame 25 of 36. The
    // check now leaves the smeared edges out, and a step whose look it has
    // just confirmed finds new points at once.
    const testing::目标片段种类* kind = nullptr;
    for (const auto& k : testing::目标片段种类表())
        if (std::string(k.名称) == "fast30") kind = &k;
    ASSERT_NE(kind, nullptr);
    const auto clip = testing::生成目标片段(*kind, test::dataFile("shaky_walkway.mp4"), 临时目录().path());
    ASSERT_FALSE(clip.empty());
    const double W = testing::目标片段宽, H = testing::目标片段高;
    素材模型 m(clip);
    m.帧率 = testing::目标片段帧率;
    m.宽度 = W;
    m.高度 = H;
    auto outline = [&](int f) {
        double x0 = W, y0 = H, x1 = 0, y1 = 0;
        for (const auto& c : testing::目标四边形(kind->姿态(f, kind->帧数))) {
            x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
        }
        return cv::Rect2d(x0, y0, x1 - x0, y1 - y0) & cv::Rect2d(0, 0, W, H);
    };
    const cv::Rect2d first = outline(0);
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const auto run = 运行(engine, 跟踪请求{Uuid::generate(), m,
                                           视频时间范围(0, (kind->帧数 - 1) / testing::目标片段帧率), 0,
                                           归一化跟踪框{first.x / W, first.y / H, first.width / W, first.height / H},
                                           Uuid::generate(), 5, nullptr});
    EXPECT_FALSE(run.错误) << run.错误->显示消息();
    ASSERT_TRUE(run.结果);
    EXPECT_EQ(run.结果->帧结果数组().size(), size_t(kind->帧数));
    for (const auto& f : run.结果->帧结果数组()) {
        const int i = int(std::lround(f.当前时间 * testing::目标片段帧率));
        ASSERT_TRUE(f.目标位置) << "frame " << i;
        const 归一化跟踪框& b = *f.目标位置;
        EXPECT_GE(test::交并比({b.x * W, b.y * H, b.width * W, b.height * H}, outline(i)), 0.8) << "frame " << i;
        EXPECT_NE(f.质量等级, 跟踪质量等级::lost) << "frame " << i;
    }
}

TEST(高精度跟踪器Test, NoFrameOffTheTargetIsReportedTracked) {
    // Known-target clips with the texture and direction where a box off the
    // target was reported good or warning:
    //  - occluded, texture 2, forward: frame 37, two thirds under the flat
    //    card, was a warning (its coarse parts still half alike);
    //  - fast30, texture 2, both ways: going back from the middle after a
    //    loss, frames 9 and 11 were warnings while the box lay 70 to 110 px
    //    off the target, on a look judged frames before or where the
    //    motion model put the target, not where the held-back box was;
    //  - a family's draw by its seed: a photo creeping over the target
    //    at 8 px a frame, both ways, and a grey card, forward: 1 to 4 frames
    //    with 61 to 77 % of the target hidden were reported good, its points
    //    following the part still in view and the learning template having
    //    taken in some of the cover;
    //  - a fast blurred target, both ways (target-speed#3274): going back,
    //    the target shed its points, and the search about the box found
    //    the background at a look of .47 - .64, where .97 had been
    //    vouched; the box walked on from patch to patch, 19 frames
    //    reported good or warning 100 - 866 px off the target.
    // Nor is a box reported good that holds under half the target.
    struct Case {
        const char* kind;  // a kind's or a family's name
        unsigned seed;
        bool bothWays;
    };
    const double W = testing::目标片段宽, H = testing::目标片段高, fps = testing::目标片段帧率;
    for (const Case& c : {Case{"occluded", 2, false}, Case{"fast30", 2, true}, Case{"occluder-speed", 3, true},
                          Case{"occluder-texture", 0, false}, Case{"target-speed", 3274, true}}) {
        const testing::目标片段种类* kind = nullptr;
        std::optional<testing::族种类> drawn;
        for (const auto& k : testing::目标片段种类表())
            if (std::string(k.名称) == c.kind) kind = &k;
        for (const auto& f : testing::目标片段族表())
            if (std::string(f.名称) == c.kind) kind = &drawn.emplace(f.抽取(c.seed)).种类;
        ASSERT_NE(kind, nullptr) << c.kind;
        const auto clip = testing::生成目标片段(*kind, test::dataFile("shaky_walkway.mp4"), 临时目录().path(), c.seed);
        ASSERT_FALSE(clip.empty()) << c.kind;
        auto outline = [&](int f) {
            double x0 = W, y0 = H, x1 = 0, y1 = 0;
            for (const auto& p : testing::目标四边形(kind->姿态(f, kind->帧数))) {
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
            return cv::Rect2d(x0, y0, x1 - x0, y1 - y0) & cv::Rect2d(0, 0, W, H);
        };
        const int start = !c.bothWays ? 0 : kind->双向起始帧 >= 0 ? kind->双向起始帧 : kind->帧数 / 2;
        const cv::Rect2d first = outline(start);
        素材模型 m(clip);
        m.帧率 = fps;
        m.宽度 = W;
        m.高度 = H;
        高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
        const auto run =
            运行(engine, 跟踪请求{Uuid::generate(), m, 视频时间范围(c.bothWays ? 0 : start / fps, (kind->帧数 - 1) / fps),
                                  start / fps, 归一化跟踪框{first.x / W, first.y / H, first.width / W, first.height / H},
                                  Uuid::generate(), 1, nullptr});
        ASSERT_TRUE(run.结果) << c.kind;
        int judged = 0;
        for (const auto& f : run.结果->帧结果数组()) {
            const int i = int(std::lround(f.当前时间 * fps));
            const bool confident = f.质量状态 == 跟踪质量状态::good || f.质量状态 == 跟踪质量状态::warning;
            if (testing::遮挡比例(*kind, i) > 0.6) {
                EXPECT_FALSE(confident) << c.kind << " frame " << i << " hidden " << testing::遮挡比例(*kind, i);
                continue;
            }
            ++judged;
            const double iou =
                f.目标位置 ? test::交并比({f.目标位置->x * W, f.目标位置->y * H, f.目标位置->width * W,
                                           f.目标位置->height * H},
                                          outline(i))
                           : 0;
            if (iou < 0.3) {
                EXPECT_FALSE(confident) << c.kind << " frame " << i << " IoU " << iou;
            }
            if (iou < 0.5) {
                EXPECT_NE(f.质量状态, 跟踪质量状态::good) << c.kind << " frame " << i << " IoU " << iou;
            }
        }
        EXPECT_GT(judged, 10) << c.kind;
    }
}

// A known-target kind tracked by the engine from `start` (both ways, or
// forward to the end), its box the true target's axis-aligned outline there.
struct 已知目标帧 {
    int 帧;
    跟踪帧结果 结果;
    double IoU;      // with the true outline, both clipped to the picture
    double 中心误差;  // px, from the true centre; infinite without a box
};
struct 已知目标运行 {
    std::optional<跟踪结果> 结果;
    std::optional<跟踪引擎错误> 错误;
    std::vector<已知目标帧> 帧;
};

cv::Rect2d 真实外框(const testing::目标片段种类& kind, int f) {
    const double W = testing::目标片段宽, H = testing::目标片段高;
    double x0 = W, y0 = H, x1 = 0, y1 = 0;
    for (const auto& c : testing::目标四边形(kind.姿态(f, kind.帧数))) {
        x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
    }
    return cv::Rect2d(x0, y0, x1 - x0, y1 - y0) & cv::Rect2d(0, 0, W, H);
}

// The frame of a kind's clip nearest a time (its times may jump).
int 帧于(const testing::目标片段种类& kind, double t) {
    int best = 0;
    for (int f = 1; f < kind.帧数; ++f)
        if (std::abs(testing::帧时间(kind, f) - t) < std::abs(testing::帧时间(kind, best) - t)) best = f;
    return best;
}

// The run's range ends at frame `last` (-1: the clip's last frame).
已知目标运行 跟踪已知目标(const testing::目标片段种类& kind, int start, bool bothWays, unsigned seed = 0,
                          int last = -1) {
    const auto clip = testing::生成目标片段(kind, test::dataFile("shaky_walkway.mp4"), 临时目录().path(), seed);
    EXPECT_FALSE(clip.empty()) << kind.名称;
    if (clip.empty()) return {};
    const double W = testing::目标片段宽, H = testing::目标片段高, fps = testing::目标片段帧率;
    素材模型 m(clip);
    m.帧率 = fps;
    m.宽度 = W;
    m.高度 = H;
    const cv::Rect2d first = 真实外框(kind, start);
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const double at = testing::帧时间(kind, start);
    const auto run = 运行(engine, 跟踪请求{Uuid::generate(), m,
                                           视频时间范围(bothWays ? 0 : at,
                                                        testing::帧时间(kind, last >= 0 ? last : kind.帧数 - 1)),
                                           at,
                                           归一化跟踪框{first.x / W, first.y / H, first.width / W, first.height / H},
                                           Uuid::generate(), 1, nullptr});
    已知目标运行 out{run.结果, run.错误, {}};
    if (!run.结果) return out;
    for (const auto& f : run.结果->帧结果数组()) {
        const int i = 帧于(kind, f.当前时间);
        const cv::Rect2d truth = 真实外框(kind, i);
        double iou = 0, error = std::numeric_limits<double>::infinity();
        if (f.目标位置) {
            const cv::Rect2d got(f.目标位置->x * W, f.目标位置->y * H, f.目标位置->width * W, f.目标位置->height * H);
            iou = test::交并比(got, truth);
            error = cv::norm(矩形工具::中心(got) - 矩形工具::中心(truth));
        }
        out.帧.push_back({i, f, iou, error});
    }
    return out;
}

// A 160 x 120 target drifting slowly near the middle of the picture, 120 frames.
testing::目标片段种类 漂移种类(const char* name) {
    return {name, 120,
            [](int f, int n) {
                const double t = double(f) / n;
                return testing::目标姿态{{560 + 80 * t, 360 + 30 * std::sin(2 * CV_PI * t)}, 1, 0, {160, 120}};
            },
            false};
}

// A run that held the target on every frame: complete, every box on it, none lost.
void 期望全程跟住(const 已知目标运行& run, const testing::目标片段种类& kind, const std::string& what) {
    ASSERT_TRUE(run.结果) << what;
    EXPECT_FALSE(run.错误) << what << ": " << run.错误->显示消息();
    EXPECT_TRUE(run.结果->是否完整()) << what;
    EXPECT_EQ(run.帧.size(), size_t(kind.帧数)) << what;
    for (const auto& f : run.帧) {
        EXPECT_GE(f.IoU, 0.8) << what << ", frame " << f.帧;
        EXPECT_NE(f.结果.质量等级, 跟踪质量等级::lost) << what << ", frame " << f.帧;
    }
}

TEST(高精度跟踪器Test, AJumpInTheFrameTimesDoesNotLoseTheTarget) {
    // The pictures run on while the times jump 1,000 or 10,000 s. The
    // position stabilizer predicted the target's move as its speed times the
    // interval, so the box flew off at the jump and the target was lost
    // there, both ways.
    struct Case {
        int at;
        double seconds;
    };
    // The backward pass meets the first jump, the forward pass the second.
    for (const Case c : {Case{40, 1000}, Case{80, 10000}}) {
        auto kind = 漂移种类("timejump");
        kind.跳变帧 = c.at;
        kind.跳变秒 = c.seconds;
        期望全程跟住(跟踪已知目标(kind, 60, true), kind,
                     "a jump of " + std::to_string(int(c.seconds)) + " s at frame " + std::to_string(c.at));
    }
}

TEST(高精度跟踪器Test, AFlashOfThePictureIsRiddenThrough) {
    // Three frames of the whole picture brighter (or darker): the flow,
    // which compares grey levels, lost its points over the change, one
    // point left moved the box 18 to 30 px, the look there fell to 0.06
    // to 0.2 and the target was confirmed lost two frames after the flash,
    // the rest of the run without a box. The first flash is met going
    // backward, the second forward.
    struct Case {
        double gain;
        int frames;
        unsigned seed;  // the target's texture
    };
    for (const Case c : {Case{1.63, 3, 1}, Case{0.4, 3, 1}}) {
        auto kind = 漂移种类("flash");
        kind.亮度 = [c](int f) {
            return (f >= 30 && f < 30 + c.frames) || (f >= 90 && f < 90 + c.frames) ? c.gain : 1.0;
        };
        期望全程跟住(跟踪已知目标(kind, 60, true, c.seed), kind, "gain " + std::to_string(c.gain));
    }
}

TEST(高精度跟踪器Test, ABoxSlidAFewPixelsOffAFastBlurredTargetIsBroughtBack) {
    // The crowd clip's fast, blurred target (texture 2), tracked forward
    // from the middle of the clip: from frame 194 the box lay 10 px off the
    // target (IoU 0.83), the look there fell to 0.29 - 0.35 and the target was confirmed lost at
    // frame 215 while the box was still on it, the rest of the pass
    // without a box. The look falls steeply with the offset on such a
    // target; looked for close by, it is found and the box moves onto it.
    const testing::目标片段种类* kind = nullptr;
    for (const auto& k : testing::目标片段种类表())
        if (std::string(k.名称) == "crowd") kind = &k;
    ASSERT_NE(kind, nullptr);
    const auto run = 跟踪已知目标(*kind, 150, false, 2);
    ASSERT_TRUE(run.结果);
    EXPECT_FALSE(run.错误) << run.错误->显示消息();
    EXPECT_TRUE(run.结果->是否完整());
    EXPECT_EQ(run.帧.size(), 150u);
    for (const auto& f : run.帧) {
        EXPECT_GE(f.IoU, 0.7) << "frame " << f.帧;
        EXPECT_NE(f.结果.质量等级, 跟踪质量等级::lost) << "frame " << f.帧;
    }
}

TEST(高精度跟踪器Test, AFastBlurredShakenTargetIsNotLostWhileTheBoxIsOnIt) {
    // Long runs of a small fast target, blurred over most of each frame's
    // move and shaken by a hand, tracked forward over their first frames. Its points thin out to two or three within a few frames, and
    // such a handful fits any motion:
    //  - texture 1: the box slid 7 to 11 px off the target (an IoU
    //    of 0.72 - 0.80), its parts no longer matched there while its score still
    //    held, so it was not looked for close by, and five such frames
    //    ended the run at frame 95;
    //  - texture 2: the box grew to 1.26 times the target's area on its
    //    few points while its centre stayed within 2 px of the target's;
    //    compared at that size the look fell below its limit and the run
    //    ended at frame 48 with IoU 0.81; further on, fresh points on it
    //    failed the forward-backward check and fitted the motion loosely
    //    while its look held at 0.92 - 0.95 at the box, and five such
    //    steps ended the run at frame 155 with IoU 0.72;
    //  - texture 6, under a shake of 12 px: its last two points failed to
    //    follow at frame 19, no motion was measured, and the box, held
    //    where it was while nothing looked for the target, was lost at
    //    frame 23, 87 px behind it.
    // The target is looked for near the box at sizes a little smaller and
    // larger too, and around where the last step's motion takes it, also
    // on a step whose points measured no motion at all; and a step whose
    // look holds firmly at its box confirms no loss.
    const testing::目标片段族* family = nullptr;
    for (const auto& f : testing::目标片段族表())
        if (std::string(f.名称) == "fast-long") family = &f;
    ASSERT_NE(family, nullptr);
    struct Case {
        unsigned seed;  // the family's draw and the target's texture
        int frames;     // a few past the false loss
    };
    for (const Case c : {Case{1, 100}, Case{2, 160}, Case{6, 45}}) {
        auto drawn = family->抽取(c.seed);
        drawn.种类.帧数 = c.frames;
        const auto run = 跟踪已知目标(drawn.种类, 0, false, c.seed);
        ASSERT_TRUE(run.结果) << drawn.参数;
        EXPECT_FALSE(run.错误) << drawn.参数 << ": " << run.错误->显示消息();
        EXPECT_TRUE(run.结果->是否完整()) << drawn.参数;
        EXPECT_EQ(run.帧.size(), size_t(c.frames)) << drawn.参数;
        for (const auto& f : run.帧) {
            // On the target, though its size drifts on those few points
            // (texture 2 down to IoU 0.5).
            EXPECT_GE(f.IoU, 0.45) << drawn.参数 << ", frame " << f.帧;
            EXPECT_NE(f.结果.质量状态, 跟踪质量状态::confirmedLost) << drawn.参数 << ", frame " << f.帧;
        }
    }
}

TEST(高精度跟踪器Test, ATargetTurningFastInPlaceIsNotCarriedOffByTheCamerasShake) {
    // The target turning back and forth by up to 60 degrees, 8 degrees a
    // frame, texture 2, tracked both ways from the middle. Going backward,
    // at frame 19 a shake of 16 px came while only 7 of its 16 points
    // followed the fit; its centre had hardly moved of late, so the step
    // took the target for one moving with the scene and carried the box by
    // the shake, off the target that had turned but stayed, and it was
    // confirmed lost at frame 23 (the frames before it without a box). A
    // turning target's outline moves with its turn; its own steps are
    // measured so, and the shake no longer stands for them.
    const testing::目标片段种类* kind = nullptr;
    for (const auto& k : testing::目标片段种类表())
        if (std::string(k.名称) == "rotate60") kind = &k;
    ASSERT_NE(kind, nullptr);
    const int middle = kind->帧数 / 2;
    const auto run = 跟踪已知目标(*kind, middle, true, 2);
    ASSERT_TRUE(run.结果);
    int backward = 0;
    for (const auto& f : run.帧) {
        if (f.帧 > middle) continue;
        ++backward;
        EXPECT_TRUE(f.结果.目标位置) << "frame " << f.帧;
        EXPECT_GE(f.IoU, 0.5) << "frame " << f.帧;
        EXPECT_NE(f.结果.质量状态, 跟踪质量状态::confirmedLost) << "frame " << f.帧;
    }
    EXPECT_EQ(backward, middle + 1);
}


TEST(高精度跟踪器Test, ABoxDrawnAroundATurnedTargetIsFollowedLikeATightOne) {
    // The box drawn where the target is turned 25, 32 or 39 deg is its
    // upright outline, a corner of background on each side. As the target
    // turned on and drifted over the walkway, the look compared those
    // corners too, and the sliver of background along the target's edges
    // outweighed the rest where its contrast turned over: the look fell
    // from 0.9 to 0.25 while the box stayed on the target, and five frames
    // under the look's limit ended the run 17 or 18 frames before the end
    // of the clip. The upright template search,
    // fooled by the same corners, had meanwhile pulled the box 5 to 10 px
    // off the target's centre.
    struct Case {
        unsigned seed;  // the family's draw: the turn where the box is drawn
        bool bothWays;
    };
    const testing::目标片段族* family = nullptr;
    for (const auto& f : testing::目标片段族表())
        if (std::string(f.名称) == "turned-box") family = &f;
    ASSERT_NE(family, nullptr);
    for (const Case c : {Case{0, false}, Case{2, false}, Case{4, true}}) {
        const auto drawn = family->抽取(c.seed);
        const auto& kind = drawn.种类;
        const std::string what = drawn.参数 + (c.bothWays ? ", both ways" : ", forward");
        const int start = c.bothWays ? kind.帧数 / 2 : 0;
        const auto run = 跟踪已知目标(kind, start, c.bothWays, c.seed);
        ASSERT_TRUE(run.结果) << what;
        EXPECT_FALSE(run.错误) << what << ": " << run.错误->显示消息();
        EXPECT_TRUE(run.结果->是否完整()) << what;
        EXPECT_EQ(run.帧.size(), size_t(c.bothWays ? kind.帧数 : kind.帧数 - start)) << what;
        // The box is the outline of the drawn box turned with the target,
        // larger than the target's own outline (IoU 0.62 with it at 10 deg
        // from the drawn turn). It must not drift: its centre stays within five
        // pixels of the target's.
        for (const auto& f : run.帧) {
            EXPECT_GE(f.IoU, 0.55) << what << ", frame " << f.帧;
            EXPECT_LE(f.中心误差, 5.0) << what << ", frame " << f.帧;
            EXPECT_NE(f.结果.质量等级, 跟踪质量等级::lost) << what << ", frame " << f.帧;
        }
    }
}

const testing::目标片段族& 族(const char* name) {
    for (const auto& f : testing::目标片段族表())
        if (std::string(f.名称) == name) return f;
    throw std::runtime_error(std::string("no family ") + name);
}

TEST(高精度跟踪器Test, ATargetFoundAgainAfterItsLookFailedIsNotLost) {
    // Both ways, runs that held the target before and were ended
    // by a false loss once a step whose points were gone searched for it:
    //  - a grey pole crossing the target (pole#9): the look failed under
    //    the flat pole, and the search took no place after it, as if a
    //    copy of the target had passed over it (confirmed lost at frame
    //    96, the target found at .69 - .86 on the two steps before);
    //  - a fast blurred target (target-speed#10): a step whose look held
    //    firmly at its box was suspected at once, not first warned of, and
    //    the steps after it, the box growing on the target, confirmed the
    //    loss at frame 95 with the box's centre 7 px from the target's.
    // Forward, a fast target bouncing off the picture's edge (target-speed#12)
    // left the place a copy watch begun by a brief doubt held, which is
    // carried on over a few steps only: had each return begun the watch's
    // first steps again, the box on the target would have been reported
    // suspected from frame 32 on, and the loss confirmed at frame 90.
    // A fast blurred target under a shake (fast-long#6) is found again by
    // the search about the box step after step, within its pace: held to
    // the speed it went at before, its box would be suspected as it turned,
    // and the loss confirmed at frame 207.
    struct Case {
        const char* name;  // a family's
        unsigned seed;
        bool bothWays = true;
    };
    for (const Case c : {Case{"pole", 9}, Case{"target-speed", 10}, Case{"target-speed", 12, false},
                         Case{"fast-long", 6}}) {
        const auto drawn = 族(c.name).抽取(c.seed);
        const auto& kind = drawn.种类;
        const std::string what = std::string(c.name) + "#" + std::to_string(c.seed) + (c.bothWays ? "" : " forward");
        const int start = !c.bothWays ? 0 : kind.双向起始帧 >= 0 ? kind.双向起始帧 : kind.帧数 / 2;
        const auto run = 跟踪已知目标(kind, start, c.bothWays, c.seed);
        ASSERT_TRUE(run.结果) << what;
        EXPECT_EQ(run.帧.size(), size_t(kind.帧数)) << what;
        for (const auto& f : run.帧) {
            EXPECT_NE(f.结果.质量状态, 跟踪质量状态::confirmedLost) << what << ", frame " << f.帧 << " IoU " << f.IoU;
        }
    }
}

TEST(高精度跟踪器Test, ALooseBoxOnATargetThatKeepsTurningIsNotLostGoingBack) {
    // A box drawn around a target turned 32 or 16 deg that turns on by
    // 1.8 deg a frame, under a shake of 5 or 7 px, tracked both ways from
    // the middle. Going backward, the shake of the first steps moved the
    // corners of background in the template 9 px against the target: on
    // turning-loose#2 the look fell from 0.66 to 0.19 at a turn of 3.6 deg
    // while 36 to 53 points followed the box, and since only steps vouched
    // good told the template's cells apart, none did; the loss was
    // confirmed 6 steps in (frame 94) and the frames before got no box.
    // Steps whose points follow the box now tell the cells apart, and until
    // they are told a look failing on such a box confirms no loss.
    const auto& family = 族("turning-loose");
    for (const unsigned seed : {2u, 6u}) {
        const auto drawn = family.抽取(seed);
        const auto& kind = drawn.种类;
        const std::string what = drawn.参数 + ", both ways";
        const int start = kind.双向起始帧 >= 0 ? kind.双向起始帧 : kind.帧数 / 2;
        const auto run = 跟踪已知目标(kind, start, true, seed, start + 5);
        ASSERT_TRUE(run.结果) << what;
        EXPECT_FALSE(run.错误) << what << ": " << run.错误->显示消息();
        EXPECT_TRUE(run.结果->是否完整()) << what;
        EXPECT_EQ(run.帧.size(), size_t(start + 6)) << what;
        // Judged against the upright outline of the drawn box carried with
        // the target, which is what the run's upright box should be.
        const double W = testing::目标片段宽, H = testing::目标片段高;
        for (const auto& f : run.帧) {
            EXPECT_NE(f.结果.质量状态, 跟踪质量状态::confirmedLost) << what << ", frame " << f.帧;
            if (!f.结果.目标位置) {
                ADD_FAILURE() << what << ": no box at frame " << f.帧;
                continue;
            }
            const 归一化跟踪框& b = *f.结果.目标位置;
            double x0 = W, y0 = H, x1 = 0, y1 = 0;
            for (const auto& c : testing::目标框真值(kind, f.帧)) {
                x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
            }
            const cv::Rect2d truth = cv::Rect2d(x0, y0, x1 - x0, y1 - y0) & cv::Rect2d(0, 0, W, H);
            const cv::Rect2d got(b.x * W, b.y * H, b.width * W, b.height * H);
            EXPECT_GE(test::交并比(got, truth), 0.7) << what << ", frame " << f.帧;
            EXPECT_LE(cv::norm(矩形工具::中心(got) - 矩形工具::中心(truth)), 10.0) << what << ", frame " << f.帧;
        }
    }
}

TEST(高精度跟踪器Test, AWhipPanOverATargetMovingOnItsOwnIsFollowed) {
    // Whip pans (out at frame 100, back at 200) while the target moves 5 to
    // 7 px a frame on its own, the camera shaking:
    //  - seeds 0 and 8, forward over the first pan: the box was carried by
    //    the whole picture's shift, which the moving target had not kept
    //    to (58 px off it after the pan); looked for within a quarter of
    //    its side there, it was not found and the runs were lost at frames
    //    110 and 111;
    //  - seed 3, both ways: going forward over the second pan, one step's
    //    few points threw the box off before the carry began, and it was
    //    looked for from there; the run was lost at frame 209;
    //  - seed 3, forward over the second pan: as it began the target's own
    //    motion kept the points from being followed by the picture's
    //    shift, so no step was taken for a pan and the box, held with no
    //    points while the target moved on, was lost at frame 209;
    //  - seed 113, forward over the first pan: one or two points were
    //    left, which moved the box part of the way with the pan's first
    //    pixels, so its outline seemed to move by itself and the shift did
    //    not carry it; held there while its points measured nothing and the
    //    target moved 85 to 217 px, it was lost at frame 107.
    // The target is looked for where the whole picture's shift since the
    // last frame the look held firmly at takes it, within half that shift,
    // also on a step whose points measured no motion at all.
    // The clips are whole (their encoding depends on the frames after), so
    // this test takes longer than most.
    struct Case {
        unsigned seed;
        int start, last;  // forward from start (or both ways from the middle) to the frame last
        bool bothWays;
    };
    const auto& family = 族("pan-moving");
    for (const Case c : {Case{0, 0, 129, false}, Case{8, 0, 129, false}, Case{3, 150, 299, true},
                         Case{3, 0, 229, false}, Case{113, 0, 129, false}}) {
        const auto drawn = family.抽取(c.seed);
        const std::string what = drawn.参数 + (c.bothWays ? ", both ways" : ", forward");
        const auto run = 跟踪已知目标(drawn.种类, c.start, c.bothWays, c.seed, c.last);
        ASSERT_TRUE(run.结果) << what;
        EXPECT_FALSE(run.错误) << what << ": " << run.错误->显示消息();
        EXPECT_TRUE(run.结果->是否完整()) << what;
        EXPECT_EQ(run.帧.size(), size_t(c.last + 1 - (c.bothWays ? 0 : c.start))) << what;
        int on = 0;
        for (const auto& f : run.帧) {
            EXPECT_NE(f.结果.质量状态, 跟踪质量状态::confirmedLost) << what << ", frame " << f.帧;
            on += f.IoU >= 0.5;
        }
        // Through the pans themselves the smeared target is boxed roughly.
        EXPECT_GE(on, int(0.85 * double(run.帧.size()))) << what;
    }
}

TEST(高精度跟踪器Test, ABoxAnIdenticalCopyTookAwayIsNotReportedAsTracking) {
    // An identical copy of the target passes over it and goes on its way:
    // the box's points and look go with the copy, and the box was reported
    // good on it for the rest of the run (twin#0 forward: 75 frames with the
    // target in view beside it, 3 of them at IoU 0.3-0.5 while the copy was
    // leaving it). The box vouches again after the steps the copy covered,
    // and is watched against where the target was vouched before: where the
    // target's look holds there the box is on a copy, and over the watch's
    // first steps a box leaving that place reports no more than a warning.
    // Frames with most of the target under the copy are not judged: the
    // copy is the target's very look.
    // The box that first vouches again may already be on the copy (twin#10
    // forward, frame 28 at IoU 0.34; twin#3 both ways, frame 31 at 0.43):
    // the watch begins at that very step and judges it.
    // The box left with the copy while under a quarter of a side from the
    // watched place, which the target's speed of a pixel a step, carried on
    // over the twenty steps the copy covered it, had drawn the copy's way
    // (twin#710 forward, frame 39 at IoU 0.41): the place is carried on for
    // ten steps at most. (Boxes further off still with the copy are
    // warnings at IoU just under 0.3 there, as they were.)
    // The box's points stopped following while the copy covered the target
    // and its look had failed there; the search for the target found the
    // copy, whose look holds as the target's, and fresh points cut on it
    // took the box away with the copy (twin#8 going back, frames 27-32,
    // two thirds of the target hidden and more, reported good or warning):
    // no frame hidden so under a box the copy took is reported tracked.
    // The same search found the copy where the target was, with four fifths
    // of it under the copy (twin#4101 going back, after a step vouched there
    // had cleared the mark of the failed look), and the box rode it off
    // the target: 11 frames reported good hidden or at IoU .30 - .39. A
    // place found so is not reported good until the box moves as the target
    // did.
    // A brief doubt as the copy neared began the watch, and the steps the
    // copy then covered the target used up its first ones: the box that
    // vouched again as the copy left was past them (twin#713 forward,
    // frame 57 good at IoU 0.36). The first steps count again from each
    // return within them.
    // The box left the watched place with the copy over the first steps,
    // and vouched again once they were over, the copy still beside the
    // target lowering its look there; the watch then found the target, lost
    // it again where the place, carried on by a speed of before, left the
    // target turning, and the box rode the copy away good or a warning
    // (twin#848312 forward, 102 frames off the target, 8 good at IoU
    // 0.3-0.5). A box that left the place so vouches only as it returns, and
    // one shown on a copy is held to the place for as long as a watch lasts.
    // On the step the look first failed at the box, three quarters of the
    // target under the copy, the search about the box moved it 22 px onto
    // the copy, and the look found there stood for the step's: nothing
    // marked the failed look, and the box rode the copy off the target
    // reported good over seven frames with four fifths of the target hidden
    // (twin#13 forward). A target going under a pixel a step can't have
    // gone so far since it was vouched for: the box the search moved so is
    // held to the target's way.
    struct Case {
        unsigned seed;
        bool bothWays;
        int last = -1;              // the run's last frame (-1: the clip's)
        bool warningsJudged = true;  // whether a box off the target may not be a warning either
        bool hiddenJudged = false;   // whether a frame with most of the target hidden may not be reported tracked
    };
    const auto& family = 族("twin");
    for (const Case c : {Case{0, false}, Case{0, true}, Case{5, false}, Case{10, false, 45}, Case{3, true},
                         Case{710, false, 45, false}, Case{8, true, 63, true, true}, Case{4101, true, -1, true, true},
                         Case{713, false, 62}, Case{848312, false}, Case{13, false, -1, true, true}}) {
        const auto drawn = family.抽取(c.seed);
        const std::string what = drawn.参数 + (c.bothWays ? ", both ways" : ", forward");
        const auto& kind = drawn.种类;
        const int start = !c.bothWays ? 0 : kind.双向起始帧 >= 0 ? kind.双向起始帧 : kind.帧数 / 2;
        const auto run = 跟踪已知目标(kind, start, c.bothWays, c.seed, c.last);
        ASSERT_TRUE(run.结果) << what;
        int judged = 0;
        for (const auto& f : run.帧) {
            const 跟踪质量状态 state = f.结果.质量状态;
            if (testing::遮挡比例(kind, f.帧) >= 0.6) {
                if (c.hiddenJudged) {
                    EXPECT_TRUE(state != 跟踪质量状态::good && state != 跟踪质量状态::warning)
                        << what << ", frame " << f.帧 << " hidden";
                }
                continue;
            }
            ++judged;
            if (f.IoU < 0.5) {
                EXPECT_NE(state, 跟踪质量状态::good) << what << ", frame " << f.帧 << " IoU " << f.IoU;
            }
            if (f.IoU < 0.3 && c.warningsJudged) {
                EXPECT_NE(state, 跟踪质量状态::warning) << what << ", frame " << f.帧 << " IoU " << f.IoU;
            }
        }
        EXPECT_GT(judged, (c.last >= 0 ? c.last + 1 : kind.帧数) / 2) << what;
    }
}

TEST(高精度跟踪器Test, ABoxWhoseSizeRanOffTheTargetsIsNotReportedGood) {
    // A fast blurred target bouncing about the picture: its look hardly
    // tells its size, and the box shrank a few per cent a step to half the
    // target's area while its look held (target-speed#7 forward, frames
    // 113-119 reported good at IoU 0.45), or grew to twice it
    // (target-speed#10 both ways, five frames good at IoU 0.3-0.5). A box
    // that left the size last reported good is vouched for only where the
    // target's look at its own size is clearly the better. A target whose
    // size really changes, by 30 % and back twice over 90 frames, is still
    // reported good throughout.
    // The box shrank on its points to a third of the size last reported
    // good, onto a part of the target, and its look at the old size failed
    // as well, so that nothing told against it (target-speed#10 forward,
    // frames 100-119 good at IoU 0.35 with a look of .82 - .90, where .94
    // was vouched): a box at half the area or less vouches only where its
    // look holds as well as the look last vouched, and the look is not
    // learnt from such a box (learnt, the part soon matched at .98).
    struct Case {
        const char* name;  // a family's, or a kind's
        unsigned seed;
        bool bothWays;
    };
    for (const Case c : {Case{"target-speed", 7, false}, Case{"target-speed", 10, true},
                         Case{"target-speed", 10, false}, Case{"scale", 0, false}, Case{"scale", 0, true}}) {
        std::optional<testing::族种类> drawn;
        const testing::目标片段种类* kind = nullptr;
        for (const auto& k : testing::目标片段种类表())
            if (std::string(k.名称) == c.name) kind = &k;
        if (!kind) kind = &drawn.emplace(族(c.name).抽取(c.seed)).种类;
        const std::string what =
            std::string(c.name) + "#" + std::to_string(c.seed) + (c.bothWays ? ", both ways" : ", forward");
        const int start = !c.bothWays ? 0 : kind->双向起始帧 >= 0 ? kind->双向起始帧 : kind->帧数 / 2;
        const auto run = 跟踪已知目标(*kind, start, c.bothWays, c.seed);
        ASSERT_TRUE(run.结果) << what;
        int good = 0;
        for (const auto& f : run.帧) {
            const bool isGood = f.结果.质量状态 == 跟踪质量状态::good;
            good += isGood;
            if (f.IoU < 0.5) {
                EXPECT_FALSE(isGood) << what << ", frame " << f.帧 << " IoU " << f.IoU;
            }
        }
        if (!drawn) {
            EXPECT_GE(good, int(0.9 * double(run.帧.size()))) << what;
        }
    }
}

}  // namespace
}  // namespace velmora
