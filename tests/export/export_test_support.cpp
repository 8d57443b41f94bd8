/*
 * Builds test inputs whose right answer is known in advance, and reads exported files back to
 * compare with it. SquareClip::centre is the shared truth: writeSquareClip draws the square there,
 * squareTracking puts its quadrilateral there, and brightCentroid finds the square again in frames
 * from readFrames. Tracking results become a job through targetJob, and a plan from planOf becomes
 * one through wholeFrameJob. A clip must be written before its frames or times are read.
 */
#include "export_test_support.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "platform/media/video_reader.h"

namespace velmora::test {

namespace fs = std::filesystem;

std::vector<double> frameSeconds(const fs::path& path) {
    std::vector<double> seconds;
    for (const auto& t : readFrameTimings(path)) seconds.push_back(t.time.seconds());
    return seconds;
}

// With the default clip, frame 0 has sin 0 and cos 1, so the centre is (160, 155). The swing keeps
// x in 90..230 and y in 85..155, which holds a 40-pixel square inside 320x240; a square cut off by
// the border would have another visible centroid.
cv::Point2d SquareClip::centre(int i) const {
    const double t = time(i);
    // Whole-pixel centres (plus half a side) so that the drawn square is exact.
    const double x = std::round(width / 2.0 + amplitudeX * std::sin(2 * M_PI * 0.7 * t));
    const double y = std::round(height / 2.0 + amplitudeY * std::cos(2 * M_PI * 0.45 * t));
    return {x, y};
}

void writeSquareClip(const fs::path& path, const SquareClip& clip) {
    VideoWriterSettings s;
    s.codec = clip.codec;
    s.container = clip.container;
    s.width = clip.width;
    s.height = clip.height;
    s.timeScale = clip.fps;
    s.transform = clip.transform;
    VideoWriter writer(path, s);
    for (int i = 0; i < clip.frames; ++i) {
        cv::Mat frame(clip.height, clip.width, CV_8UC4);
        for (int y = 0; y < clip.height; ++y) {
            auto* row = frame.ptr<cv::Vec4b>(y);
            for (int x = 0; x < clip.width; ++x) {
                // The 8-pixel chequerboard alternates between 20 and 32, far below the threshold
                // of 128 in brightCentroid, so only the square counts as bright.
                const uchar v = uchar(20 + ((x / 8 + y / 8) % 2) * 12);
                row[x] = cv::Vec4b(v, v, v, 255);
            }
        }
        const cv::Point2d c = clip.centre(i);
        // An even side is needed for the drawn centre to equal c: side 40 at x 160 fills columns
        // 140 to 179, whose outer edges are 140 and 180.
        const int x0 = int(c.x) - clip.side / 2, y0 = int(c.y) - clip.side / 2;
        cv::rectangle(frame, cv::Rect(x0, y0, clip.side, clip.side), cv::Scalar(255, 255, 255, 255), cv::FILLED);
        writer.append(frame, MediaTime(i, clip.fps));
    }
    writer.finish();
}

namespace {

跟踪帧结果 frameResult(Uuid segment, int64_t index, double time, const 归一化跟踪四边形& quad) {
    跟踪帧结果参数 p;
    p.片段ID = segment;
    p.帧编号 = index;
    p.当前时间 = time;
    p.目标四边形 = quad;
    p.跟踪置信度 = 0.95;
    return 跟踪帧结果::创建(p);
}

归一化跟踪四边形 squareQuad(cv::Point2d c, double side, double w, double h) {
    const double r = side / 2;
    // Corners run top left, top right, bottom right, bottom left, as fractions of the picture;
    // frame 0 of the default clip spans x 0.4375 to 0.5625. The result is dereferenced unchecked,
    // so the factory must accept the corners.
    return *归一化跟踪四边形::从点数组({{(c.x - r) / w, (c.y - r) / h},
                                      {(c.x + r) / w, (c.y - r) / h},
                                      {(c.x + r) / w, (c.y + r) / h},
                                      {(c.x - r) / w, (c.y + r) / h}});
}

}  // namespace

跟踪结果 squareTracking(const SquareClip& clip, Uuid segment, Uuid material) {
    std::vector<跟踪帧结果> frames;
    for (int i = 0; i < clip.frames; ++i)
        frames.push_back(frameResult(segment, i, clip.time(i), squareQuad(clip.centre(i), clip.side, clip.width, clip.height)));
    // The last time is the start of the last frame, 59/30 s for 60 frames at 30 fps, not the
    // clip's 2 s duration.
    return 跟踪结果(segment, material, std::move(frames), "test", "1", true, 0.0, 0.0, clip.time(clip.frames - 1), 0);
}

跟踪结果 staticTracking(const std::vector<double>& times, Uuid segment, Uuid material) {
    // A damaged clip can promise seconds in its description and give no
    // picture when read: there is no time to hold a box at.
    if (times.empty()) throw std::invalid_argument("no frame to track: the clip gives no picture when read");
    std::vector<跟踪帧结果> frames;
    const auto quad = *归一化跟踪四边形::从点数组({{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}});
    for (size_t i = 0; i < times.size(); ++i) frames.push_back(frameResult(segment, int64_t(i), times[i], quad));
    return 跟踪结果(segment, material, std::move(frames), "test", "1", true, times.front(), times.front(), times.back(), 0);
}

导出任务参数 targetJob(const fs::path& source, const fs::path& target, std::vector<跟踪结果> results, Uuid material) {
    导出任务参数 p;
    p.源URL = source;
    p.素材ID = material;
    p.轨迹版本 = "test";
    p.输出配置.编码 = 导出视频编码::H264;
    // The comparison is case-sensitive: anything other than exactly .mov gives MP4.
    p.输出配置.容器 = target.extension() == ".mov" ? 导出容器::MOV : 导出容器::MP4;
    p.输出配置.保存URL = target;
    p.稳定配置 = p.输出配置.稳定配置;
    p.目标URL = target;
    p.跟踪结果数组 = std::move(results);
    return p;
}

std::vector<cv::Mat> readFrames(const fs::path& path) {
    VideoReader reader(path);
    std::vector<cv::Mat> out;
    while (auto f = reader.next()) out.push_back(f->bgra.clone());
    return out;
}

std::optional<cv::Point2d> brightCentroid(const cv::Mat& bgra) {
    cv::Mat gray, mask;
    cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
    cv::threshold(gray, mask, 128, 255, cv::THRESH_BINARY);
    // With the binary flag set, every nonzero mask pixel weighs 1, so m00 is the bright pixel
    // count, and below 1 there is nothing to divide by.
    const cv::Moments m = cv::moments(mask, true);
    if (m.m00 < 1) return std::nullopt;
    // Pixel centres sit half a pixel inside the continuous coordinates.
    return cv::Point2d(m.m10 / m.m00 + 0.5, m.m01 / m.m00 + 0.5);
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

WholeFrameRenderPlan planOf(const std::vector<MediaTime>& times, WholeFrameSize size, Uuid material,
                            std::optional<Uuid> rangeRevision, int64_t firstIndex,
                            const std::function<WholeFrameMatrix(size_t)>& forward) {
    WholeFrameRenderPlan plan;
    plan.identity = {material, Uuid::generate(), 1, Uuid::generate(), Uuid::generate(), rangeRevision};
    plan.displaySize = size;
    for (size_t i = 0; i < times.size(); ++i) {
        WholeFrameCropFramePlan f;
        f.sourceSampleIndex = firstIndex + static_cast<int64_t>(i);
        f.pts = WholeFrameTime(times[i]);
        // The callback receives the position in times, not the sample index: with firstIndex 10
        // its first call still gets 0.
        if (forward) f.finalForwardTransform = forward(i);
        plan.frames.push_back(f);
    }
    return plan;
}

导出任务参数 wholeFrameJob(const fs::path& source, const fs::path& target, const WholeFrameRenderPlan& plan) {
    导出任务参数 p;
    p.源URL = source;
    p.素材ID = plan.identity.mediaID;
    p.轨迹版本 = "global-" + plan.identity.jobID.text() + "-" + plan.identity.g3Revision.text();
    p.输出配置.编码 = 导出视频编码::H264;
    p.输出配置.保存URL = target;
    p.稳定配置 = p.输出配置.稳定配置;
    p.目标URL = target;
    // The job holds its own const copy, so later edits to the caller's plan do not reach it.
    p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
    return p;
}

}  // namespace velmora::test
