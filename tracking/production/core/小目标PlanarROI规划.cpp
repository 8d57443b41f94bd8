/*
 * Turns a normalized target box into a plan (source window, scale, working size), then cuts
 * decoded pictures to that plan as gray working frames. The plan's bridge ties the two together:
 * the fallback sampler and the resampler walk over output pixels and ask it where each one lies in
 * the source. The scale is kept unrounded throughout and only the image dimensions are rounded, so
 * geometry and pixels share one mapping. The codecs at the end store bridges, measures and plans
 * as JSON and read them back.
 */
#include "tracking/production/core/小目标PlanarROI规划.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "model/跟踪引擎错误.h"
#include "tracking/frames/OpenCV跟踪后端.h"
#include "tracking/frames/跟踪帧缓存.h"

namespace velmora {

namespace {

// A steady clock has no fixed epoch, so only the difference of two readings means anything.
uint64_t 现在纳秒() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool 有正面积(const cv::Rect2d& r) { return r.width > 0 && r.height > 0; }

}  // namespace

// The comparisons below are strict, so rectangles that merely share an edge count as not
// overlapping.
cv::Rect2d 矩形交集(const cv::Rect2d& a, const cv::Rect2d& b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    // NaN coordinates fail these tests too and give the empty rectangle.
    if (!(x1 > x0) || !(y1 > y0)) return {0, 0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

double 四舍五入(double v) { return std::round(v); }

// ---- Coordinate bridge ---------------------------------------------------------

PellmarkParity坐标桥::PellmarkParity坐标桥(cv::Size2d 源帧, cv::Rect2d roi, cv::Size2d 工作, double 缩放) {
    源帧尺寸 = {std::max(源帧.width, 1.0), std::max(源帧.height, 1.0)};
    const cv::Rect2d clipped = 矩形交集(标准化矩形(roi), 源帧矩形());
    // A region wholly outside the frame, or one without area, falls back to the whole frame, so
    // the bridge keeps a usable origin.
    源ROI = 有正面积(clipped) ? clipped : 源帧矩形();
    工作尺寸 = {std::max(工作.width, 1.0), std::max(工作.height, 1.0)};
    // 工作点到源点 divides by this, so a zero or negative scale is raised to a tiny positive one.
    工作缩放 = std::max(缩放, 1e-6);
}

// Nothing is clamped: points outside the region map outside the working image and still come back.
// With the region at (100, 50) and scale 2, source (110, 60) becomes (20, 20), and the inverse
// returns (110, 60).
点 PellmarkParity坐标桥::源点到工作点(double x, double y) const {
    return {(x - 源ROI.x) * 工作缩放, (y - 源ROI.y) * 工作缩放};
}

点 PellmarkParity坐标桥::工作点到源点(double x, double y) const {
    return {源ROI.x + x / 工作缩放, 源ROI.y + y / 工作缩放};
}

PellmarkParity四边形 PellmarkParity坐标桥::源四边形到工作四边形(const PellmarkParity四边形& q) const {
    PellmarkParity四边形 out = q;
    for (auto& p : out.点数组) p = 源点到工作点(p.x, p.y);
    return out;
}

PellmarkParity四边形 PellmarkParity坐标桥::工作四边形到源四边形(const PellmarkParity四边形& q) const {
    PellmarkParity四边形 out = q;
    for (auto& p : out.点数组) p = 工作点到源点(p.x, p.y);
    return out;
}

// ---- Target measure ------------------------------------------------------------

std::string_view 显示名称(小目标Planar路径 v) {
    return v == 小目标Planar路径::smallPrecision ? "Small Precision" : "Normal Planar";
}

// Both conditions must hold for normalPlanar. A 200x100 target in a 1920x1080 frame passes the
// side test, but its share is about 0.0096, so it is smallPrecision. A side of exactly 96 passes;
// a share of exactly 0.02 does not.
小目标Planar路径 小目标Planar目标度量::路径规则(double w, double h, double ratio) {
    return std::min(w, h) >= 96 && ratio > 0.02 ? 小目标Planar路径::normalPlanar : 小目标Planar路径::smallPrecision;
}

小目标Planar目标度量::小目标Planar目标度量(cv::Size2d 帧, cv::Rect2d 目标, cv::Rect2d 跟踪目标, double 缩放) {
    源帧尺寸 = {std::max(帧.width, 1.0), std::max(帧.height, 1.0)};
    // Clipped before measuring, so the sizes, the area share and the path count only the part of
    // the target inside the frame.
    源目标矩形 = 矩形交集(标准化矩形(目标), {0, 0, 源帧尺寸.width, 源帧尺寸.height});
    源目标像素宽度 = 源目标矩形.width;
    源目标像素高度 = 源目标矩形.height;
    源目标面积比 = std::max(源目标像素宽度 * 源目标像素高度, 0.0) / std::max(源帧尺寸.width * 源帧尺寸.height, 1.0);
    // The tracked size is in working pixels, so it is not clipped to the source frame; only
    // negative sizes are raised to 0.
    跟踪目标像素宽度 = std::max(跟踪目标.width, 0.0);
    跟踪目标像素高度 = std::max(跟踪目标.height, 0.0);
    工作缩放 = std::max(缩放, 1e-6);
    路径 = 路径规则(源目标像素宽度, 源目标像素高度, 源目标面积比);
}

// The scale comes from the measure, not from the plan itself, so whoever changes the plan's region
// or size must keep 目标度量.工作缩放 in step.
PellmarkParity坐标桥 小目标PlanarROI规划::坐标桥() const {
    return PellmarkParity坐标桥(源视觉尺寸, 源ROI, 工作尺寸, 目标度量.工作缩放);
}

// ---- Planning ------------------------------------------------------------------

小目标PlanarROI规划 小目标PlanarROI规划器::规划(int64_t 最大工作边长, bool 使用扩展跟踪上下文, cv::Size2d 源视觉尺寸,
                                             cv::Rect2d 目标框, double 搜索边距倍数) {
    const double W = std::max(源视觉尺寸.width, 1.0), H = std::max(源视觉尺寸.height, 1.0);
    // From here on the target is in source pixels and inside the frame; a box outside it becomes
    // empty and ends in the whole-frame branch.
    const cv::Rect2d T = 矩形交集(
        标准化矩形({目标框.x * W, 目标框.y * H, 目标框.width * W, 目标框.height * H}), {0, 0, W, H});
    const double ratio = T.width * T.height / (W * H);
    const double E = static_cast<double>(std::max<int64_t>(最大工作边长, 320));

    小目标PlanarROI规划 plan;
    plan.源视觉尺寸 = {W, H};
    // Mirrors 路径规则 with one addition: a target of one pixel or less in either direction is planned
    // on the whole frame, although its measure still says smallPrecision.
    const bool small = (ratio <= 0.02 || std::min(T.width, T.height) < 96) && T.width > 1 && T.height > 1;
    if (small) {
        const bool tiny = ratio <= 0.005;
        double k;
        // The caller's margin can only widen the window beyond 4 times the target, and a NaN or
        // infinite margin counts as 4. Without extended context the margin is fixed and the
        // caller's value is ignored.
        if (使用扩展跟踪上下文)
            k = std::isfinite(搜索边距倍数) ? std::max(搜索边距倍数, 4.0) : 4.0;
        else
            k = tiny ? 3.2 : 2.6;
        const double cx = T.x + T.width / 2, cy = T.y + T.height / 2;
        double w = std::min(W, k * T.width), h = std::min(H, k * T.height);
        // Near an edge the window slides inward instead of being cut, leaving the target off
        // centre. A 40 px wide target centred at x = 30 with k = 4 gets a 160 px window starting
        // at 0, not at -50.
        double x0 = std::min(W - w, std::max(0.0, cx - w / 2));
        double y0 = std::min(H - h, std::max(0.0, cy - h / 2));
        if (w < 32 || h < 32) {
            x0 = std::max(0.0, std::min(cx - 16, W - 32));
            y0 = std::max(0.0, std::min(cy - 16, H - 32));
            w = std::min(W, 32.0);
            h = std::min(H, 32.0);
        }
        const double s = std::min(T.width, T.height);
        // Enlargement that brings the target's shorter side to 160 or 128 px; a side already that
        // long asks for no enlargement.
        const double u = tiny ? std::max(160 / s, 1.0) : std::max(128 / s, 1.0);
        // The working edge limit wins over the wanted enlargement. A 40x30 target in 1920x1080
        // with k = 4 has a 160x120 window and wants 160 / 30 = 5.33. A limit of 1152 allows 7.2,
        // so the image is about 853x640; a limit of 320 allows only 2, giving 320x240.
        const double sigma = std::min(E / std::max(w, h), u);
        plan.源ROI = {x0, y0, w, h};
        plan.工作尺寸 = {sigma * w, sigma * h};
        // Relative to the window's corner, as the bridge maps it, not to the frame's.
        plan.工作目标矩形 = {sigma * (T.x - x0), sigma * (T.y - y0), sigma * T.width, sigma * T.height};
        plan.目标度量 = 小目标Planar目标度量({W, H}, T, {0, 0, sigma * T.width, sigma * T.height}, sigma);
        plan.搜索边距倍数 = k;
    } else {
        // The whole frame is reduced when needed but not enlarged: 1920x1080 with a limit of 1152
        // gives 0.6, so 1152x648.
        const double sigma = std::min(E / std::max(W, H), 1.0);
        plan.源ROI = {0, 0, W, H};
        plan.工作尺寸 = {W * sigma, H * sigma};
        plan.工作目标矩形 = {sigma * T.x, sigma * T.y, sigma * T.width, sigma * T.height};
        plan.目标度量 = 小目标Planar目标度量({W, H}, T, {0, 0, sigma * T.width, sigma * T.height}, sigma);
        // Zero because there is no window around the target to have a margin.
        plan.搜索边距倍数 = 0;
    }
    return plan;
}

// ---- Frame building ------------------------------------------------------------

字节数组 小目标Planar帧构建器::应用内ROI灰度(const cv::Mat& bgra, 视频方向 方向, const 小目标PlanarROI规划& 规划,
                                         int64_t 宽度, int64_t 高度, double 编码宽度, double 编码高度) {
    // Expects a non-empty picture of four bytes per pixel; 构建工作帧 checks this before calling.
    字节数组 gray(static_cast<size_t>(宽度 * 高度), 0);
    const PellmarkParity坐标桥 bridge = 规划.坐标桥();
    const int64_t bw = std::max(bgra.cols, 1), bh = std::max(bgra.rows, 1);
    for (int64_t j = 0; j < 高度; ++j) {
        for (int64_t i = 0; i < 宽度; ++i) {
            const 点 p = bridge.工作点到源点(static_cast<double>(i) + 0.5, static_cast<double>(j) + 0.5);
            // The plan lives in displayed coordinates while the pixels are in encoded orientation,
            // so each point is turned before it is looked up.
            const auto [qx, qy] = 视觉点转编码点(方向, p.x, p.y, 编码宽度, 编码高度);
            const double rx = std::round(qx), ry = std::round(qy);
            // NaN lands on 0 through the clamps below.
            const int64_t col = rx >= 0 ? std::min(static_cast<int64_t>(std::min(rx, 1e15)), bw - 1) : 0;
            // The inner limit of 1e15 comes before the cast, since converting a double too large
            // for int64_t is undefined. Points beyond the picture then repeat its edge pixels.
            const int64_t row = ry >= 0 ? std::min(static_cast<int64_t>(std::min(ry, 1e15)), bh - 1) : 0;
            // Going through ptr respects the row stride; the four bytes are blue, green, red and
            // alpha, which sets the order of the weights below.
            const uint8_t* px = bgra.ptr<uint8_t>(static_cast<int>(row)) + col * 4;
            const double g = std::round((0.114 * px[0] + 0.587 * px[1]) + 0.299 * px[2]);
            gray[static_cast<size_t>(j * 宽度 + i)] = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
        }
    }
    return gray;
}

跟踪工作帧 小目标Planar帧构建器::构建工作帧(int64_t 帧编号, const cv::Mat& bgra, 视频方向 方向,
                                           const 小目标PlanarROI规划& 规划, bool 生成预览, int64_t 预览最长边,
                                           double 当前时间, double 解码耗时, double 编码宽度, double 编码高度) {
    // The measured time covers resampling and the preview; decoding time is passed in separately.
    const uint64_t start = 现在纳秒();
    if (bgra.empty() || bgra.type() != CV_8UC4 || bgra.data == nullptr)
        throw 跟踪引擎异常(跟踪引擎错误::文件不可读取());
    // Rounded here only: 853.33 becomes 853 while the bridge keeps the exact scale. At least one
    // pixel remains.
    const int64_t w = std::max<int64_t>(static_cast<int64_t>(std::round(规划.工作尺寸.width)), 1);
    const int64_t h = std::max<int64_t>(static_cast<int64_t>(std::round(规划.工作尺寸.height)), 1);
    字节数组 gray(static_cast<size_t>(w * h), 0);
    const bool native = OpenCV跟踪后端::准备灰度ROI(bgra.data, static_cast<int64_t>(bgra.step[0]), bgra.cols, bgra.rows,
                                                 方向, w, h, gray.data(), static_cast<int64_t>(gray.size()),
                                                 规划.源ROI);
    // When the native resampler declines, its buffer is replaced as a whole, so nothing it may
    // have written survives.
    if (!native) gray = 应用内ROI灰度(bgra, 方向, 规划, w, h, 编码宽度, 编码高度);
    std::optional<字节数组> preview;
    // Encoded from the full decoded picture, not from the region, which is why it is stored as the
    // source preview.
    if (生成预览) preview = 跟踪帧缓存::编码预览JPEG(bgra, 方向, 预览最长边);
    const double seconds = static_cast<double>(现在纳秒() - start) / 1e9;
    return 跟踪工作帧(帧编号, 当前时间, w, h, std::move(gray), std::nullopt, std::move(preview), 解码耗时, seconds);
}

// Works backwards from each new pixel through the source frame into the old image, so the result
// has no holes. Both bridges must describe the same source frame, or the shared source point means
// nothing.
跟踪工作帧 经坐标桥重采样(const 跟踪工作帧& 帧, const PellmarkParity坐标桥& 源坐标桥, const PellmarkParity坐标桥& 目标坐标桥) {
    const int64_t w = std::max<int64_t>(static_cast<int64_t>(std::round(目标坐标桥.工作尺寸.width)), 1);
    const int64_t h = std::max<int64_t>(static_cast<int64_t>(std::round(目标坐标桥.工作尺寸.height)), 1);
    字节数组 out(static_cast<size_t>(w * h), 0);
    for (int64_t j = 0; j < h; ++j) {
        for (int64_t i = 0; i < w; ++i) {
            const 点 q = 目标坐标桥.工作点到源点(static_cast<double>(i) + 0.5, static_cast<double>(j) + 0.5);
            const 点 s = 源坐标桥.源点到工作点(q.x, q.y);
            // Without a sample the pixel keeps the 0 it was filled with.
            if (const auto v = 帧.双线性采样(s.x, s.y))
                out[static_cast<size_t>(j * w + i)] = static_cast<uint8_t>(std::clamp(std::round(*v), 0.0, 255.0));
        }
    }
    // The source preview does not depend on the region, so it carries over unchanged with the
    // frame's number, time and timings.
    return 跟踪工作帧(帧.帧编号, 帧.当前时间, w, h, std::move(out), std::nullopt, 帧.源预览JPEG数据(), 帧.解码耗时(),
                      帧.工作图像耗时());
}

// ---- JSON ----------------------------------------------------------------------

namespace {

// Two numbers, as [a, b].
std::pair<double, double> 数对(const Json& j) {
    // The length is checked before the elements are read, so a short array raises the decode error
    // instead of being indexed past its end.
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
        throw JsonDecodeError("expected a pair of numbers");
    return {j[0].get<double>(), j[1].get<double>()};
}

}  // namespace

Json JsonCodec<cv::Size2d>::encode(const cv::Size2d& v) { return Json::array({v.width, v.height}); }

cv::Size2d JsonCodec<cv::Size2d>::decode(const Json& j) {
    const auto [w, h] = 数对(j);
    return {w, h};
}

Json JsonCodec<cv::Rect2d>::encode(const cv::Rect2d& v) {
    return Json::array({Json::array({v.x, v.y}), Json::array({v.width, v.height})});
}

cv::Rect2d JsonCodec<cv::Rect2d>::decode(const Json& j) {
    if (!j.is_array() || j.size() != 2) throw JsonDecodeError("expected [[x, y], [width, height]]");
    const auto [x, y] = 数对(j[0]);
    const auto [w, h] = 数对(j[1]);
    return {x, y, w, h};
}

Json JsonCodec<PellmarkParity坐标桥>::encode(const PellmarkParity坐标桥& v) {
    Json j = Json::object();
    putField(j, "源帧尺寸", v.源帧尺寸);
    putField(j, "源ROI", v.源ROI);
    putField(j, "工作尺寸", v.工作尺寸);
    putField(j, "工作缩放", v.工作缩放);
    return j;
}

PellmarkParity坐标桥 JsonCodec<PellmarkParity坐标桥>::decode(const Json& j) {
    // Through the constructor, which keeps sizes and scale in their ranges.
    return PellmarkParity坐标桥(getField<cv::Size2d>(j, "源帧尺寸"), getField<cv::Rect2d>(j, "源ROI"),
                                getField<cv::Size2d>(j, "工作尺寸"), getField<double>(j, "工作缩放"));
}

Json JsonCodec<小目标Planar目标度量>::encode(const 小目标Planar目标度量& v) {
    Json j = Json::object();
    putField(j, "源帧尺寸", v.源帧尺寸);
    putField(j, "源目标矩形", v.源目标矩形);
    putField(j, "源目标像素宽度", v.源目标像素宽度);
    putField(j, "源目标像素高度", v.源目标像素高度);
    putField(j, "源目标面积比", v.源目标面积比);
    putField(j, "跟踪目标像素宽度", v.跟踪目标像素宽度);
    putField(j, "跟踪目标像素高度", v.跟踪目标像素高度);
    putField(j, "工作缩放", v.工作缩放);
    putField(j, "路径", v.路径);
    return j;
}

// Fields are restored as stored, not through the constructor, which would work out the share and
// the path anew. Nothing is clamped here, so the values keep whatever range the JSON gave them.
小目标Planar目标度量 JsonCodec<小目标Planar目标度量>::decode(const Json& j) {
    小目标Planar目标度量 v;
    v.源帧尺寸 = getField<cv::Size2d>(j, "源帧尺寸");
    v.源目标矩形 = getField<cv::Rect2d>(j, "源目标矩形");
    v.源目标像素宽度 = getField<double>(j, "源目标像素宽度");
    v.源目标像素高度 = getField<double>(j, "源目标像素高度");
    v.源目标面积比 = getField<double>(j, "源目标面积比");
    v.跟踪目标像素宽度 = getField<double>(j, "跟踪目标像素宽度");
    v.跟踪目标像素高度 = getField<double>(j, "跟踪目标像素高度");
    v.工作缩放 = getField<double>(j, "工作缩放");
    v.路径 = getField<小目标Planar路径>(j, "路径");
    return v;
}

Json JsonCodec<小目标PlanarROI规划>::encode(const 小目标PlanarROI规划& v) {
    Json j = Json::object();
    putField(j, "源视觉尺寸", v.源视觉尺寸);
    putField(j, "源ROI", v.源ROI);
    putField(j, "工作尺寸", v.工作尺寸);
    putField(j, "工作目标矩形", v.工作目标矩形);
    putField(j, "目标度量", v.目标度量);
    putField(j, "搜索边距倍数", v.搜索边距倍数);
    return j;
}

// The nested measure has to be restored too, since 坐标桥 takes its scale from there. The bridge
// itself is not stored; it is rebuilt from these fields on demand.
小目标PlanarROI规划 JsonCodec<小目标PlanarROI规划>::decode(const Json& j) {
    小目标PlanarROI规划 v;
    v.源视觉尺寸 = getField<cv::Size2d>(j, "源视觉尺寸");
    v.源ROI = getField<cv::Rect2d>(j, "源ROI");
    v.工作尺寸 = getField<cv::Size2d>(j, "工作尺寸");
    v.工作目标矩形 = getField<cv::Rect2d>(j, "工作目标矩形");
    v.目标度量 = getField<小目标Planar目标度量>(j, "目标度量");
    v.搜索边距倍数 = getField<double>(j, "搜索边距倍数");
    return v;
}

}  // namespace velmora
