// The planar bench's trackers over the native entries, and their records and trace format.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "tracking/planar/OpenCV参考平面连续会话.h"
#include "tracking/planar/参考平面连续跟踪记录.h"
#include "tracking/planar/平面跟踪单步.h"

namespace velmora {
namespace {

// The fixed seed gives the same picture on each run. Blurring turns single-pixel noise into
// gradients a tracker can follow but flattens the contrast, so normalize stretches it back to
// 10..245.
cv::Mat texture(int width, int height) {
    cv::Mat noise(height, width, CV_8UC1);
    cv::RNG rng(5);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.6);
    cv::normalize(noise, noise, 10, 245, cv::NORM_MINMAX);
    return noise;
}

// Reads total() bytes in one run from data, so the Mat must be 8-bit, single-channel and
// continuous. A cut-out view keeps its parent's stride and has to be cloned first, as the callers
// do.
跟踪工作帧 frameOf(const cv::Mat& gray, int64_t index = 0, double time = 0) {
    return 跟踪工作帧(index, time, gray.cols, gray.rows, 字节数组(gray.data, gray.data + gray.total()));
}

// Rotates about the frame's centre, then shifts: the offsets are added to the last column of the
// matrix. warpAffine reads it as source to destination, so the content moves by +dx, +dy.
// Reflected borders fill the uncovered edge with texture instead of a hard black step.
cv::Mat shifted(const cv::Mat& gray, double dx, double dy, double degrees = 0) {
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(gray.cols / 2.0f, gray.rows / 2.0f), degrees, 1.0);
    m.at<double>(0, 2) += dx;
    m.at<double>(1, 2) += dy;
    cv::Mat out;
    cv::warpAffine(gray, out, m, gray.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

TEST(平面跟踪单步Test, TracksAShiftAndRefusesBadFramesAndRegions) {
    const cv::Mat reference = texture(320, 240);
    const 跟踪工作帧 ref = frameOf(reference);
    const 跟踪工作帧 cur = frameOf(shifted(reference, 5, 3));
    const cv::Rect2d target(80, 60, 120, 90);
    const 平面跟踪单步结果 ok = 平面跟踪实验核心::运行单步(ref, cur, 平面跟踪单步配置{}, target);
    ASSERT_TRUE(ok.是否成功);
    EXPECT_FALSE(ok.失败原因);
    ASSERT_TRUE(ok.投影四边形);
    // Left edge 80 + 5 = 85; bottom edge 60 + 90 + 3 = 153.
    EXPECT_NEAR(ok.投影四边形->左上.x, 85, 0.5);
    EXPECT_NEAR(ok.投影四边形->右下.y, 153, 0.5);

    // Each rectangle breaks one rule by a small amount; the last ends at 281 + 40 = 321 in a frame
    // 320 wide. Both frames are good, so the region alone can cause the refusal.
    const struct {
        const char* name;
        cv::Rect2d rect;
        平面跟踪单步失败原因 reason;
    } regions[] = {
        {"7.9 wide", {10, 10, 7.9, 40}, 平面跟踪单步失败原因::目标区域无效},
        {"x = -1", {-1, 10, 40, 40}, 平面跟踪单步失败原因::目标区域无效},
        {"1 px past the right", {281, 10, 40, 40}, 平面跟踪单步失败原因::目标区域无效},
    };
    for (const auto& c : regions) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(平面跟踪实验核心::运行单步(ref, cur, 平面跟踪单步配置{}, c.rect).失败原因, c.reason);
    }
    // A negative-width rectangle is standardized first and passes the region check.
    EXPECT_NE(平面跟踪实验核心::运行单步(ref, cur, 平面跟踪单步配置{}, {200, 60, -120, 90}).失败原因,
              平面跟踪单步失败原因::目标区域无效);
    // The target ends at x = 200 and fits the 300-wide frame too, so the refusal comes from the
    // two frames differing in size.
    const 跟踪工作帧 small = frameOf(reference(cv::Rect(0, 0, 300, 240)).clone());
    EXPECT_EQ(平面跟踪实验核心::运行单步(ref, small, 平面跟踪单步配置{}, target).失败原因,
              平面跟踪单步失败原因::输入帧无效);
    const cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(100));
    // Frames and region pass their checks here; a uniform picture simply offers nothing to track.
    EXPECT_EQ(平面跟踪实验核心::运行单步(frameOf(flat), frameOf(flat), 平面跟踪单步配置{}, target).失败原因,
              平面跟踪单步失败原因::目标特征不足);

    EXPECT_FALSE(平面跟踪坐标转换::像素矩形到归一化(0, 100, {0, 0, 10, 10}));
    // 95 + 10 = 105 runs past the width of 100, while 90 + 10 = 100 in the next check just touches
    // the edge and is accepted.
    EXPECT_FALSE(平面跟踪坐标转换::像素矩形到归一化(100, 100, {95, 0, 10, 10}));
    EXPECT_TRUE(平面跟踪坐标转换::像素矩形到归一化(100, 100, {90, 0, 10, 10}));
    EXPECT_FALSE(enumFromRaw<平面跟踪单步失败原因>("未知原因"));
}

TEST(参考平面会话Test, SettingsAreHeldToTheirRanges) {
    // Each value lies outside its range and must come out at the nearest bound, for example 2
    // features become 4 and a radius of 0.2 becomes 0.5. NaN has no nearest bound and becomes 0;
    // comparisons with NaN are false, so a plain min/max clamp may let it through.
    参考平面连续跟踪配置 c;
    c.最大特征点数 = 2;
    c.最高运动模型 = -1;
    c.边缘搜索半径 = 0.2;
    c.直接对齐Huber阈值 = 0.3;
    c.模型切换迟滞 = -2;
    c.参数正则化 = std::numeric_limits<double>::quiet_NaN();
    auto n = 参考平面原生配置(c);
    EXPECT_EQ(n.max_features, 4);
    EXPECT_EQ(n.max_motion_model, 0);
    EXPECT_EQ(n.edge_search_radius, 0.5f);
    EXPECT_EQ(n.direct_alignment_huber, 1.0f);
    EXPECT_EQ(n.model_switch_hysteresis, 0.0f);
    EXPECT_EQ(n.parameter_regularization, 0.0f);
    c.最高运动模型 = 7;
    EXPECT_EQ(参考平面原生配置(c).max_motion_model, 3);
    EXPECT_EQ(参考平面连续跟踪配置{}, 参考平面连续跟踪配置::默认());
    EXPECT_EQ(参考平面连续跟踪配置::init(), 参考平面连续跟踪配置::默认());

    using S = 参考平面连续跟踪状态;
    // 0.64 is enough to degrade a step, while 2.5, 0.55 and 0.65 together still count as success,
    // so a value equal to its limit passes. NaN measurements do not degrade a step either. The
    // failure flag outranks good numbers.
    EXPECT_EQ(参考平面步骤状态(false, 1.0f, 0.9f, 0.64f), S::degraded);
    EXPECT_EQ(参考平面步骤状态(false, 2.5f, 0.55f, 0.65f), S::success);
    EXPECT_EQ(参考平面步骤状态(false, std::nanf(""), std::nanf(""), std::nanf("")), S::success);
    EXPECT_EQ(参考平面步骤状态(true, 0, 1, 1), S::failure);
    // Codes without a matching reason, 0 as well as 11, give an empty optional and not a default
    // reason.
    EXPECT_EQ(参考平面失败原因(0), std::nullopt);
    EXPECT_EQ(参考平面失败原因(11), std::nullopt);
    EXPECT_EQ(参考平面失败原因(9), 参考平面连续跟踪失败原因::directAlignmentDiverged);
    // The highest model is 3, as the clamp above shows, so 4 is the first number without a name.
    EXPECT_EQ(参考平面运动模型名(4), "unknown");
}

// The constructor reports a refusal by throwing, so there is no half-open session to handle. Each
// case has one flaw; the flat picture is reported as a bad reference frame, although its target
// rectangle lies well inside.
TEST(参考平面会话Test, OpensOnlyOnAUsableFrameAndTarget) {
    const cv::Mat reference = texture(320, 240);
    const struct {
        const char* name;
        cv::Mat frame;
        cv::Rect2d target;
        OpenCV参考平面连续桥错误 error;
    } cases[] = {
        {"frame 31 wide", reference(cv::Rect(0, 0, 31, 100)).clone(), {0, 0, 10, 10}, OpenCV参考平面连续桥错误::参考帧无效},
        {"target 7.5 wide", reference, {10, 10, 7.5, 20}, OpenCV参考平面连续桥错误::目标区域无效},
        {"1 px past the right", reference, {281, 10, 40, 40}, OpenCV参考平面连续桥错误::目标区域无效},
        {"flat target", cv::Mat(240, 320, CV_8UC1, cv::Scalar(70)), {10, 10, 100, 100}, OpenCV参考平面连续桥错误::参考帧无效},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            OpenCV参考平面连续会话 session(frameOf(c.frame), 参考平面连续跟踪配置{}, c.target);
            ADD_FAILURE() << "opened";
        } catch (const OpenCV参考平面连续桥异常& e) {
            EXPECT_EQ(e.错误, c.error);
        }
    }
}

TEST(参考平面会话Test, FollowsAMovingPlaneAndTracesEveryStep) {
    const cv::Mat reference = texture(320, 240);
    OpenCV参考平面连续会话 session(frameOf(reference), 参考平面连续跟踪配置{}, {100, 70, 120, 100});
    EXPECT_EQ(session.特征容量(), 96);
    for (int i = 1; i <= 10; ++i) {
        // Each frame is warped from the reference and not from the frame before, so interpolation
        // blur does not build up. The motion grows by 1.5 px right, 1 px up and 0.4 degrees a
        // step.
        const 参考平面连续跟踪结果 r = session.跟踪帧(frameOf(shifted(reference, 1.5 * i, -i, 0.4 * i), i, i / 30.0));
        ASSERT_NE(r.诊断.状态, 参考平面连续跟踪状态::failure) << i;
        ASSERT_TRUE(r.当前四边形);
        EXPECT_FALSE(r.诊断.失败原因);
        EXPECT_EQ(r.诊断.帧编号, i);
        EXPECT_FALSE(r.特征轨迹.empty());
        EXPECT_LE(static_cast<int64_t>(r.特征轨迹.size()), session.特征容量());
    }
    // The last frame's centre moved by the known shift (rotation is about the frame's centre, which
    // is near the target's).
    const auto& last = session.Trace数组.back();
    // The target's centre is (100 + 60, 70 + 50) = (160, 120). After ten steps the shift is 10 *
    // 1.5 = 15 in x and -10 in y.
    EXPECT_NEAR(last.诊断.中心.x, 160 + 15, 2.0);
    EXPECT_NEAR(last.诊断.中心.y, 120 - 10, 2.0);

    // A frame of another size fails without reaching the tracker, and is still traced.
    const 参考平面连续跟踪结果 wrong = session.跟踪帧(frameOf(reference(cv::Rect(0, 0, 200, 200)).clone(), 11));
    EXPECT_EQ(wrong.诊断.状态, 参考平面连续跟踪状态::failure);
    EXPECT_FALSE(wrong.当前四边形);
    // This failure carries no reason, so callers have to test 状态; an empty 失败原因 does not mean
    // success. The matrix is NaN and must not be used.
    EXPECT_FALSE(wrong.诊断.失败原因);
    EXPECT_EQ(wrong.诊断.选定运动模型, "translation");
    EXPECT_TRUE(std::isnan(wrong.单应性矩阵行优先[0]));
    EXPECT_EQ(session.Trace数组.size(), 11u);
    const std::string lines = session.Trace行文本();
    // Lines are joined without a final newline, so eleven records hold ten. The failed frame has
    // its line as well.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n') + 1, 11);
}

TEST(参考平面记录Test, TraceLinesLeaveOutWhatJsonCannotCarry) {
    参考平面连续跟踪诊断 plain;  // 模型评分 starts at +infinity
    EXPECT_EQ(plain.选定运动模型, "homography");
    EXPECT_EQ(plain.局部行列式, 1.0);
    参考平面连续跟踪Trace记录 infinite{1, 0.1, 0, std::nullopt, plain};
    // JSON has no infinity, so a record holding one gives no text at all instead of an invalid
    // line.
    EXPECT_FALSE(infinite.JSON文本());
    参考平面连续跟踪诊断 finite = plain;
    finite.模型评分 = 0.5;
    参考平面连续跟踪Trace记录 a{0, 0.0, 0, 平面四边形::从矩形(1, 2, 3, 4), finite};
    参考平面连续跟踪Trace记录 c{2, 0.2, 1, std::nullopt, finite};
    c.诊断.失败原因 = 参考平面连续跟踪失败原因::insufficientInliers;
    const std::string lines = 参考平面TraceJSON行({a, infinite, c});
    // The middle record is skipped without leaving a blank line: two lines remain, with one
    // newline between them.
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    EXPECT_EQ(lines, *a.JSON文本() + "\n" + *c.JSON文本());
    EXPECT_EQ(参考平面TraceJSON行({}), "");
    // An absent quad leaves its key out instead of writing null. Records a and c cover both
    // optionals, each present in one and absent in the other.
    EXPECT_EQ(lines.find("四边形\":null"), std::string::npos);

    const Json ja = Json::parse(*a.JSON文本());
    EXPECT_FALSE(ja["诊断"].contains("失败原因"));
    EXPECT_EQ(fromJson<参考平面连续跟踪Trace记录>(ja), a);
    const Json jc = Json::parse(*c.JSON文本());
    EXPECT_EQ(jc["诊断"]["失败原因"], "insufficientInliers");
    EXPECT_FALSE(jc.contains("四边形"));
    EXPECT_EQ(fromJson<参考平面连续跟踪Trace记录>(jc), c);
    Json missing = ja;
    // Only the optional fields may be missing; a lost number is a decoding error and is not
    // replaced by its default.
    missing["诊断"].erase("关键帧尺度偏置");
    EXPECT_THROW(fromJson<参考平面连续跟踪Trace记录>(missing), JsonDecodeError);

    参考平面特征轨迹 t;
    t.trackID = std::numeric_limits<uint64_t>::max();
    // The largest 64-bit value does not fit a double exactly, so the round trip fails if the id
    // passes through floating point.
    EXPECT_EQ(fromJson<参考平面特征轨迹>(toJson(t)).trackID, std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(enumFromRaw<参考平面连续跟踪失败原因>("opencv核心不可用"));
    // Raw names are matched with their case, so the lower-case spelling above is refused.
    EXPECT_EQ(enumFromRaw<参考平面连续跟踪失败原因>("OpenCV核心不可用"), 参考平面连续跟踪失败原因::OpenCV核心不可用);
}

TEST(参考平面记录Test, SequenceStatistics) {
    参考平面连续跟踪序列统计 none{1.0, {10, 10}, {}};
    // With no results the ratio falls back to 1 and the change to 0, the values of a sequence in
    // which nothing grew or shrank.
    EXPECT_EQ(none.最大面积比(), 1.0);
    EXPECT_EQ(none.最大相邻面积比变化(), 0.0);
    参考平面连续跟踪序列统计 s{1.0, {10, 10}, {}};
    for (double ratio : {1.0, 1.2, 0.9}) {
        参考平面连续跟踪结果 r;
        r.诊断.面积比 = ratio;
        r.诊断.中心 = {13, 14};
        s.结果数组.push_back(r);
    }
    EXPECT_EQ(s.最大面积比(), 1.2);
    // Neighbouring changes are 0.2 and then 0.3, taken as absolute values. The tolerance is there
    // because 1.2 - 0.9 is not exact in binary.
    EXPECT_NEAR(s.最大相邻面积比变化(), 0.3, 1e-12);
    // Drift is measured from the {10, 10} given above: (3, 4) away is 5 for each result. Measured
    // between neighbours it would be 5, 0, 0.
    EXPECT_EQ(s.中心漂移序列(), (std::vector<double>{5, 5, 5}));
}

}  // namespace
}  // namespace velmora
