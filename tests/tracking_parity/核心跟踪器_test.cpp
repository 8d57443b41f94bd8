/*
 * Runs the tracker over synthetic plane sequences whose true motion is known and measures how far
 * the accepted corners drift from it. The helpers come first: a run builds a tracker on frame 0,
 * feeds it the later frames in order and keeps both the results and the corner errors. The tests
 * then put numbers on accuracy, model choice, occlusion, wrong frame size, refused construction
 * and thread independence. The last test leaves the tracking loop out and checks how two looks of
 * a box are compared. A tracker carries state from frame to frame, so the order of the calls is
 * part of what is being tested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <opencv2/core/utility.hpp>

#include "model/跟踪引擎错误.h"
#include "parity_fixtures.h"
#include "tracking/parity/PellmarkParity跟踪器.h"
#include "tracking/parity/PellmarkParity诊断汇总.h"

namespace velmora {
namespace {

using test::PlaneSequence;

// Start box shared by the tests: x 200 to 420, y 150 to 320. The negative-size box in the
// construction test and the background box in the look test are worked out from these numbers, so
// they must move with it.
const cv::Rect2d kBox(200, 150, 220, 170);

// Builds the corners through the tracker's own quad type, so that truth and result list them in
// the same order and can be compared index by index.
std::vector<点> corners(const cv::Rect2d& r) { return PellmarkParity四边形(r).点数组; }

// Worst distance over the four corners, so one bad corner cannot hide behind three good ones.
// Needs at least four truth points in the quad's corner order.
double maxCornerError(const PellmarkParity四边形& q, const std::vector<点>& truth) {
    double worst = 0;
    for (size_t i = 0; i < 4; ++i) worst = std::max(worst, std::hypot(q.点数组[i].x - truth[i].x, q.点数组[i].y - truth[i].y));
    return worst;
}

// A frame that was not accepted adds a result but no errors, so the two lists cannot be matched by
// position.
struct RunSummary {
    std::vector<PellmarkParity帧结果> results;
    std::vector<double> cornerErrors;  // all four corners of every accepted frame
};

// `frames` counts the start frame, which goes to the constructor, so the run returns frames - 1
// results: 300 gives 299.
RunSummary run(const PlaneSequence& s, size_t frames, PellmarkParity配置 config = PellmarkParity配置::正式配置()) {
    RunSummary out;
    PellmarkParity跟踪器 tracker(s.frame(0), config, "Forward", kBox);
    const auto box = corners(kBox);
    for (size_t k = 1; k < frames; ++k) {
        auto r = tracker.跟踪(s.frame(k));
        if (r.状态 == PellmarkParity结果状态::valid) {
            // Truth is the start box carried to frame k, not a step from frame k - 1, so drift
            // that builds up over the run shows in the errors.
            const auto truth = s.truth(k, box);
            for (size_t i = 0; i < 4; ++i)
                out.cornerErrors.push_back(
                    std::hypot(r.接受四边形.点数组[i].x - truth[i].x, r.接受四边形.点数组[i].y - truth[i].y));
        }
        // The result is moved from here, so its corners have to be read before this line.
        out.results.push_back(std::move(r));
    }
    return out;
}

TEST(PellmarkParity跟踪器Test, FollowsAPlaneMovedByKnownHomographiesAndRefreshesAnchors) {
    const auto s = test::planeSequence(300, 1.5e-4, 0.06, 0.08, 60, 30);
    const auto r = run(s, 300);
    const auto valid = std::count_if(r.results.begin(), r.results.end(),
                                     [](const auto& f) { return f.状态 == PellmarkParity结果状态::valid; });
    // 300 frames give 299 tracked ones, so not a single frame may be held or lost.
    EXPECT_EQ(valid, 299);
    // A copy, because nth_element reorders what it works on.
    auto errors = r.cornerErrors;
    ASSERT_FALSE(errors.empty());
    // Places the middle value without a full sort. With 299 accepted frames there are 1196 errors,
    // and index 598 is the upper of the two middle ones. An empty list would make this invalid,
    // hence the assertion before it.
    std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
    const double median = errors[errors.size() / 2];
    const double worst = *std::max_element(errors.begin(), errors.end());
    EXPECT_LE(median, 0.5);
    EXPECT_LE(worst, 1.5);
    EXPECT_GE(r.results.back().锚点数量, 5);
    const bool sawHomography = std::any_of(r.results.begin(), r.results.end(),
                                           [](const auto& f) { return f.模型 == PellmarkParity模型::homography; });
    EXPECT_TRUE(sawHomography) << "real perspective should upgrade to a homography";
    RecordProperty("median_corner_error_px", std::to_string(median));
    RecordProperty("max_corner_error_px", std::to_string(worst));
}

TEST(PellmarkParity跟踪器Test, PureTranslationStaysTranslationOrSimilarity) {
    const auto s = test::planeSequence(80, 0, 0, 0, 40, 20);
    const auto r = run(s, 80);
    for (const auto& f : r.results) {
        // Fatal on purpose: the maximum taken after the loop is dereferenced, which needs at least
        // one accepted frame.
        ASSERT_EQ(f.状态, PellmarkParity结果状态::valid) << f.帧编号;
        EXPECT_TRUE(f.模型 == PellmarkParity模型::translation || f.模型 == PellmarkParity模型::similarity)
            << f.帧编号 << " " << enumRawValue(f.模型);
    }
    EXPECT_LE(*std::max_element(r.cornerErrors.begin(), r.cornerErrors.end()), 1.0);
}

// Ten good frames, then sixteen flat grey ones numbered 11 to 26. The first fifteen are held and
// the sixteenth is lost, yet the box stays the one accepted at frame 10 throughout.
TEST(PellmarkParity跟踪器Test, OcclusionHoldsFifteenFramesThenLosesAndRecoversAfterwards) {
    const auto s = test::planeSequence(60, 0, 0, 0, 20, 10);
    PellmarkParity跟踪器 tracker(s.frame(0), PellmarkParity配置::正式配置(), "Forward", kBox);
    for (size_t k = 1; k <= 10; ++k) ASSERT_EQ(tracker.跟踪(s.frame(k)).状态, PellmarkParity结果状态::valid);
    // Taken before the occlusion starts, as the reference the covered frames must repeat exactly.
    const auto lastBox = tracker.最后可靠框();
    std::vector<PellmarkParity帧结果> results;
    for (int i = 1; i <= 16; ++i) {
        const size_t k = 10 + static_cast<size_t>(i);
        // Uniform grey of the right size: the frame itself is well formed, it just offers no
        // texture to follow.
        跟踪工作帧 covered(static_cast<int64_t>(k), static_cast<double>(k) / 30, s.width, s.height,
                           std::vector<uint8_t>(static_cast<size_t>(s.width * s.height), 90));
        const auto r = tracker.跟踪(covered);
        EXPECT_EQ(r.状态, i <= 15 ? PellmarkParity结果状态::held : PellmarkParity结果状态::lost) << i;
        EXPECT_EQ(r.接受四边形, lastBox);
        EXPECT_EQ(r.显示四边形, lastBox);
        // A held frame shows the old box but must not present it as a measurement, so the
        // candidate stays empty.
        EXPECT_FALSE(r.候选四边形.has_value());
        EXPECT_EQ(r.保持帧数, i);
        EXPECT_TRUE(r.trace.保持上一可靠框);
        EXPECT_TRUE(r.错误说明.has_value());
        results.push_back(r);
    }
    // The target comes back close to where it was: tracking resumes from the
    // last accepted frame.
    const auto back = tracker.跟踪(s.frame(11));
    EXPECT_EQ(back.状态, PellmarkParity结果状态::valid);
    EXPECT_EQ(back.保持帧数, 0);
    EXPECT_LE(maxCornerError(back.接受四边形, s.truth(11, corners(kBox))), 1.0);
    results.push_back(back);

    // Summarizes sixteen covered frames and the recovered one, hence 15 held, 1 lost and 1 valid.
    // The tracker was built with "Forward" while the summary says "backward", so its text does not
    // come from the tracker's label.
    const auto summary = PellmarkParity诊断汇总::汇总(results, 40, true, PellmarkParity运行模型::auto_, 0.02);
    EXPECT_EQ(summary.方向, "backward");
    EXPECT_EQ(summary.PTS方向说明, "backward");
    EXPECT_EQ(summary.保持帧数, 15);
    EXPECT_EQ(summary.丢失帧数, 1);
    EXPECT_EQ(summary.有效帧数, 1);
    EXPECT_EQ(summary.运行模型, "自动（高级）");
    EXPECT_EQ(summary.抽样比, 1.0);
    // The expected mean is the area of the single valid frame.
    EXPECT_DOUBLE_EQ(summary.平均面积, back.显示四边形.面积());
}

TEST(PellmarkParity跟踪器Test, AFrameOfAnotherSizeFailsTheFlowAndIsHeld) {
    const auto s = test::planeSequence(5, 0, 0, 0, 10, 5);
    PellmarkParity跟踪器 tracker(s.frame(0), PellmarkParity配置::正式配置(), "Forward", kBox);
    const 跟踪工作帧 small(1, 1.0 / 30, 320, 240, std::vector<uint8_t>(320 * 240, 128));
    const auto r = tracker.跟踪(small);
    EXPECT_EQ(r.状态, PellmarkParity结果状态::held);
    EXPECT_EQ(r.错误说明, "Parity OpenCV LK 不可用");
    EXPECT_TRUE(r.证据.empty());
    // The failed frame must not become the new reference: the next frame of the right size is
    // tracked as if the small one had never come.
    EXPECT_EQ(tracker.跟踪(s.frame(1)).状态, PellmarkParity结果状态::valid);
}

TEST(PellmarkParity跟踪器Test, ConstructionRefusals) {
    const auto s = test::planeSequence(1, 0, 0, 0, 0, 0);
    // Turns a refusal into a value that can be compared; nullopt means the tracker was built. Any
    // other exception type passes through and fails the test.
    auto failure = [&](const 跟踪工作帧& f, const cv::Rect2d& box) -> std::optional<跟踪引擎错误> {
        try {
            PellmarkParity跟踪器 t(f, PellmarkParity配置::正式配置(), "Forward", box);
            return std::nullopt;
        } catch (const 跟踪引擎异常& e) {
            return e.错误;
        }
    };
    EXPECT_EQ(failure(s.frame(0), cv::Rect2d(100, 100, 7.9, 20)), 跟踪引擎错误::目标框无效());
    EXPECT_EQ(failure(跟踪工作帧(0, 0, 15, 100, {}), cv::Rect2d(1, 1, 10, 10)), 跟踪引擎错误::目标框无效());
    // Box and frame are large enough here, but 200 x 200 pixels of one value hold no corners, so
    // the refusal comes from the feature search and has its own message.
    EXPECT_EQ(failure(跟踪工作帧(0, 0, 200, 200, std::vector<uint8_t>(40000, 77)), cv::Rect2d(10, 10, 100, 100)),
              跟踪引擎错误::未知("Pellmark Parity 初始化特征不足"));
    // A negative-size box is standardized first.
    EXPECT_FALSE(failure(s.frame(0), cv::Rect2d(420, 320, -220, -170)).has_value());
}

TEST(PellmarkParity跟踪器Test, SameResultsOnOneThreadAndMany) {
    const auto s = test::planeSequence(40, 2e-4, 0.05, 0.05, 30, 15);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const auto one = run(s, 40);
    cv::setNumThreads(std::max(threads, 4));
    const auto many = run(s, 40);
    // The thread count is global to OpenCV. It is restored before the first assertion, since a
    // fatal one would leave the test and pass the changed count on to later tests.
    cv::setNumThreads(threads);
    ASSERT_EQ(one.results.size(), many.results.size());
    for (size_t i = 0; i < one.results.size(); ++i) {
        // Exact equality, with no tolerance: splitting the work differently must not change even
        // the last bits.
        EXPECT_EQ(one.results[i].接受四边形, many.results[i].接受四边形) << i;
        EXPECT_EQ(one.results[i].模型, many.results[i].模型) << i;
        EXPECT_EQ(one.results[i].特征, many.results[i].特征) << i;
    }
}

// How a box's look is matched against the look the target had when drawn:
// the target itself, a few pixels off, seen larger or turned, keeps its look;
// the background beside it, another texture or a flat patch does not.
TEST(PellmarkParity跟踪器Test, AppearanceHoldsTheTargetAndRejectsOtherContent) {
    const auto still = test::planeSequence(2, 0, 0, 0, 0, 0);
    const auto drawn = PellmarkParity跟踪器::外观(still.frame(0), PellmarkParity四边形(kBox));
    const auto larger = test::planeSequence(3, 0, 0, 0.25, 0, 0);   // frame 1: the plane 1.25 times farther
    const auto turned = test::planeSequence(5, 0, 0.35, 0, 0, 0);   // frame 1: turned by 20 degrees
    const auto tilted = test::planeSequence(5, 0.0006, 0, 0, 0, 0);  // frame 1: seen in perspective
    const cv::Mat other = test::planeTexture(still.width, still.height, 99);
    // Copies the raw bytes from start to end, which gives width x height pixels only while the
    // rows lie next to each other without padding.
    const 跟踪工作帧 otherFrame(0, 0, still.width, still.height, std::vector<uint8_t>(other.datastart, other.dataend));
    // Places the box by the known motion instead of by tracking, so a failure here points at the
    // look comparison and not at the tracker.
    const auto followed = [](const test::PlaneSequence& s, size_t k) {
        PellmarkParity四边形 q(kBox);
        q.点数组 = s.truth(k, corners(kBox));
        return std::pair{s.frame(k), q};
    };
    struct Case {
        const char* name;
        std::pair<跟踪工作帧, PellmarkParity四边形> seen;
        bool holds;
    } cases[] = {
        {"the same box", {still.frame(0), PellmarkParity四边形(kBox)}, true},
        {"a box 5 px off", {still.frame(0), PellmarkParity四边形(kBox + cv::Point2d(5, -4))}, true},
        {"the target seen smaller", followed(larger, 1), true},
        {"the target turned", followed(turned, 1), true},
        {"the target in perspective", followed(tilted, 1), true},
        {"the background beside it", {still.frame(0), PellmarkParity四边形(kBox + cv::Point2d(230, 0))}, false},
        {"another texture", {otherFrame, PellmarkParity四边形(kBox)}, false},
    };
    for (const auto& c : cases) {
        const auto look = PellmarkParity跟踪器::外观相关(drawn, PellmarkParity跟踪器::外观(c.seen.first, c.seen.second));
        // The correlation may be missing altogether, so it must be present before it is read
        // below.
        ASSERT_TRUE(look) << c.name;
        // Compares with the tracker's own limit, inclusive, so the cases follow if that limit is
        // changed.
        EXPECT_EQ(*look >= PellmarkParity跟踪器::外观最低相关, c.holds) << c.name << ": " << *look;
    }
    const 跟踪工作帧 flat(0, 0, still.width, still.height,
                        std::vector<uint8_t>(static_cast<size_t>(still.width * still.height), 90));
    // A flat patch has no variation to correlate, so the answer is empty rather than a low number.
    EXPECT_FALSE(PellmarkParity跟踪器::外观相关(drawn, PellmarkParity跟踪器::外观(flat, PellmarkParity四边形(kBox))));
    // A flat box holds nothing of a target with texture, and no path accepts
    // it; a flat reference cannot tell, and lets every box pass.
    const auto flatLook = PellmarkParity跟踪器::外观(flat, PellmarkParity四边形(kBox));
    EXPECT_FALSE(PellmarkParity跟踪器::外观通过(drawn, flatLook));
    EXPECT_TRUE(PellmarkParity跟踪器::外观通过(flatLook, drawn));
    EXPECT_TRUE(PellmarkParity跟踪器::外观通过(drawn, drawn));
}
}  // namespace
}  // namespace velmora
