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
// At the first and the middle frame the target is upright and at its first
// size (the occluded kinds' middle frames are hidden: their runs both ways
// start from frame 20). Shared by the engine tests and track_accuracy_bench.
// Besides these fixed kinds, families of kinds drawn from a seed, each
// varying one condition over a range (目标片段族表 below).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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
// target (taken from box.mp4 in the background's folder), or blurred noise
// with round shapes like the target's own texture but of another draw.
enum class 遮挡物 { 灰卡, 照片, 噪声 };

struct 目标片段种类 {
    const char* 名称;
    int 帧数;
    std::function<目标姿态(int 帧, int 帧数)> 姿态;  // where the target is seen in the picture
    bool 运动模糊;
    目标纹理 纹理 = 目标纹理::丰富;
    // The card over the target in a frame (empty when none).
    std::function<cv::Rect2d(int 帧)> 遮挡 = {};
    int 双向起始帧 = -1;  // -1: the middle frame
    遮挡物 遮挡物类 = 遮挡物::灰卡;
    // The camera's offset in a frame, px: the background is a window of a
    // larger picture moved by it (the pose already holds the target's move
    // with the scene). None: the background as it stands.
    std::function<cv::Point2d(int 帧)> 镜头 = {};
    // The share of the frame's interval the exposure spans when blurred (1:
    // all of it).
    double 曝光 = 1;
    // A second copy of the target (its texture and size) in a frame, drawn
    // under the target; none when the function is empty or returns nothing.
    std::function<std::optional<目标姿态>(int 帧)> 干扰 = {};
    // The gain on the whole picture in a frame (1: unchanged).
    std::function<double(int 帧)> 亮度 = {};
    // From this frame on, the frame times jump by 跳变秒 (pictures
    // continuous); -1: none.
    int 跳变帧 = -1;
    double 跳变秒 = 0;
    // The target is turned by this angle (degrees) at the frames the runs
    // start from, where the drawn box is its upright bound: what a run
    // should follow is that box, turning and moving with the target
    // (目标框真值). 0: the target is upright there and the box is the target.
    double 起始角度 = 0;
    // The copy of 干扰 is drawn over the target, not under it: an identical
    // twin passing in front of it, which hides what it covers (遮挡比例
    // counts it).
    bool 干扰在上 = false;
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
// The share of the target's area a kind's card (or a twin over it) hides in
// a frame (0 to 1).
double 遮挡比例(const 目标片段种类& 种类, int 帧);
// Intersection over union of two convex quadrilaterals (or convex polygons).
double 四边形IoU(const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b);
// The part of a convex polygon inside the picture (empty when none): a
// target partly outside is judged on what can be seen of it.
std::vector<cv::Point2d> 画面内部分(const std::vector<cv::Point2d>& q, cv::Size 画面 = {目标片段宽, 目标片段高});
// The share of the target's area outside the picture in a frame (0 to 1).
double 画面外比例(const 目标片段种类& 种类, int 帧);
// The quadrilateral a run from the kind's start frames should report in a
// frame: the target's, or with a 起始角度 the drawn box carried with it.
std::vector<cv::Point2d> 目标框真值(const 目标片段种类& 种类, int 帧);
// A frame's time in a kind's clip, s.
double 帧时间(const 目标片段种类& 种类, int 帧);

// A family: kinds that vary one condition over a range, one kind per seed
// (the seed also picks the texture, as 生成目标片段's seed does). 参数 says
// the drawn values.
struct 族种类 {
    目标片段种类 种类;
    std::string 参数;
};
struct 目标片段族 {
    const char* 名称;
    const char* 条件;
    std::function<族种类(unsigned 种子)> 抽取;
};
const std::vector<目标片段族>& 目标片段族表();

}  // namespace velmora::testing
