#pragma once
// Clips with a known target for the tracking engine's accuracy: a textured
// target pasted over a real, shaking background (shaky_walkway.mp4 scaled to
// 1280 x 720), 30 fps, in these kinds:
//   smooth   - drifting slowly;
//   scale    - growing and shrinking between 0.7x and 1.3x;
//   rotate   - turning back and forth by up to 30 degrees;
//   fast     - crossing the picture at about 20 px a frame, motion-blurred;
//   rotate60 - turning back and forth by up to 60 degrees, 8 degrees a frame
//              at the fastest;
//   fast30   - crossing the picture at 30 px a frame, motion-blurred;
//   lowtex   - a dark target with little texture (a few soft marks and a
//              rim), turning by up to 30 degrees and growing to 1.2x;
//   occluded - drifting slowly while a flat grey card passes over it and
//              hides it wholly for frames 40 to 55;
//   smallgrow - a small 136 x 73 px target over 10 s, drifting and growing
//              to 1.5x at frames 75 and 225 (its tracking region may then
//              change path while it follows the target);
//   crowd    - a 150 x 80 target sweeping to and fro at 20 px a frame,
//              motion-blurred, for 300 frames through the walkway's walking
//              people (other moving objects close to a fast target);
//   lid30    - the printed lid of box.mp4 cut out (150 x 80), turning back
//              and forth by up to 30 degrees while it drifts;
//   photocard - a 160 x 120 target drifting slowly while a photo (the
//              printed box of box.mp4, 360 x 270, larger than the target and
//              as textured) crosses it at 8 px a frame, hiding most of it
//              for frames 50 to 92;
//   edge     - a 160 x 120 target moving right until only a quarter to a
//              third of it is inside the picture (frames 70 to 78), then
//              coming back fully into view from frame 88 to the end (179).
//   sweep    - the 196 x 105 target of fastwide sweeping to and fro at
//              20 px a frame, motion-blurred, for 300 frames;
//   creep    - a drifting 160 x 120 target that an object 300 x 200 px
//              with a texture of the target's kind crosses at 8 px a frame,
//              covering it from frame 42 to 78: the run backward from the
//              middle sees it creep over the target;
//   pan      - a drifting target, always in full view, while the camera
//              whips 260 px left at frames 40 to 45 and again at 120 to 125
//              (up to 82 px a frame, the whole picture motion-blurred).
// At the first and the middle frame the target is upright and at its first
// size (the occluded kinds' middle frames are hidden: their runs both ways
// start from frame 20). Shared by the engine tests and track_accuracy_bench.

#include <filesystem>
#include <vector>

#include <opencv2/core.hpp>

namespace velmora::testing {

struct 目标姿态 {
    cv::Point2d 中心;
    double 尺度 = 1;
    double 角度 = 0;  // degrees
    cv::Size2d 尺寸{100, 75};  // the target's size at 尺度 1, px
};

// 盒盖: the lid of box.mp4, taken from the background's folder.
enum class 目标纹理 { 丰富, 稀少, 盒盖 };
// What covers the target: a flat grey card, a photo as textured as the
// target (taken from box.mp4 in the background's folder), or an object of
// the target's own kind of texture (another draw of it).
enum class 遮挡物 { 灰卡, 照片, 纹理 };

struct 目标片段种类 {
    const char* 名称;
    int 帧数;
    目标姿态 (*姿态)(int 帧, int 帧数);
    bool 运动模糊;
    目标纹理 纹理 = 目标纹理::丰富;
    // The card over the target in a frame (empty when none).
    cv::Rect2d (*遮挡)(int 帧) = nullptr;
    int 双向起始帧 = -1;  // -1: the middle frame
    遮挡物 遮挡物类 = 遮挡物::灰卡;
    // Where the camera looks in a frame, px from its first view (none: it
    // only shakes with the background); the target's pose is in the picture.
    cv::Point2d (*镜头)(double 帧) = nullptr;
};

inline constexpr int 目标片段宽 = 1280, 目标片段高 = 720;
inline constexpr double 目标片段帧率 = 30;

const std::vector<目标片段种类>& 目标片段种类表();
// The target's true corners at a pose (top-left, top-right, bottom-right, bottom-left).
std::vector<cv::Point2d> 目标四边形(const 目标姿态& 姿态);
// Writes `dir`/<name>.mp4 (<name>_s<seed>.mp4 for a texture seed other than
// 0) from `background` (a clip of at least the kind's frame count); empty on
// failure. The seed picks the target's texture: the same seed, the same clip.
std::filesystem::path 生成目标片段(const 目标片段种类& 种类, const std::filesystem::path& background,
                                 const std::filesystem::path& dir, unsigned 纹理种子 = 0);
// The share of the target's area a kind's card hides in a frame (0 to 1).
double 遮挡比例(const 目标片段种类& 种类, int 帧);
// Intersection over union of two convex quadrilaterals (or convex polygons).
double 四边形IoU(const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b);
// The part of a convex polygon inside the picture (empty when none): a
// target partly outside is judged on what can be seen of it.
std::vector<cv::Point2d> 画面内部分(const std::vector<cv::Point2d>& q, cv::Size 画面 = {目标片段宽, 目标片段高});
// The share of the target's area outside the picture in a frame (0 to 1).
double 画面外比例(const 目标片段种类& 种类, int 帧);

}  // namespace velmora::testing
