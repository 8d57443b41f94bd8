/*
 * Carries frames, points and settings across the C interface of the native vision bridge and turns
 * its answers into optional results. Detection, flow and model fitting each check that the backend
 * is available before calling it, pass integer settings clamped to int, and copy the filled
 * buffers into output structs. Flow can draw on a caller's cache of prepared frames, the one state
 * this code keeps between calls.
 */
#include "tracking/parity/PellmarkParityOpenCV.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "native/vlm_native.h"
#include "tracking/parity/PellmarkParity配置.h"

namespace velmora::PellmarkParityOpenCV {

namespace {

constexpr int64_t kIntMin = std::numeric_limits<int>::min();
constexpr int64_t kIntMax = std::numeric_limits<int>::max();

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int clampInt(int64_t v) { return static_cast<int>(std::clamp(v, kIntMin, kIntMax)); }
bool fitsInt(int64_t v) { return v >= kIntMin && v <= kIntMax; }

// The bridge takes float coordinates, so precision is lost here: above 16777216 not even every
// whole pixel can be told apart.
VLMParityPoint toNative(const 点& p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

std::vector<VLMParityPoint> toNative(const std::vector<点>& points) {
    std::vector<VLMParityPoint> out;
    out.reserve(points.size());
    for (const auto& p : points) out.push_back(toNative(p));
    return out;
}

// Guards the plain casts of width and height to int in the detection and flow calls, which do not
// clamp.
bool frameFits(const 跟踪工作帧& f) { return fitsInt(f.宽度()) && fitsInt(f.高度()); }

}  // namespace

}  // namespace velmora::PellmarkParityOpenCV

namespace velmora {

// One prepared frame with the settings it was prepared for. The handle goes back to the bridge
// when the last shared_ptr to the entry goes, which may be later than its removal from the cache.
struct PellmarkParity光流准备缓存::条目 {
    跟踪工作帧 帧;  // keeps the pixel storage, by which the frame is known, alive
    int 窗口半径 = 0;
    int 金字塔层数 = 0;
    std::unique_ptr<VLMParityPreparedFrame, void (*)(VLMParityPreparedFrame*)> 准备{
        nullptr, vlm_parity_release_prepared_frame};
};

// A hit moves to the back, so the front is the next to be dropped. With capacity 3 and entries A,
// B, C, asking for A leaves B, C, A, and a new D then drops B.
std::shared_ptr<const PellmarkParity光流准备缓存::条目> PellmarkParity光流准备缓存::取得(const 跟踪工作帧& 帧,
                                                                                    int 窗口半径, int 金字塔层数) {
    for (size_t i = 0; i < 条目_.size(); ++i) {
        const auto& e = 条目_[i];
        // The address of the storage decides, not its contents, so pixels must not change in place
        // while cached. Because the entry holds the frame, that address cannot pass to another one
        // meanwhile.
        if (&e->帧.像素() == &帧.像素() && e->帧.宽度() == 帧.宽度() && e->帧.高度() == 帧.高度() &&
            e->窗口半径 == 窗口半径 && e->金字塔层数 == 金字塔层数) {
            // This copy is needed, as e refers into the vector and the erase shifts or destroys
            // what it names.
            auto found = e;
            条目_.erase(条目_.begin() + static_cast<std::ptrdiff_t>(i));
            条目_.push_back(found);
            return found;
        }
    }
    auto e = std::make_shared<条目>(条目{帧, 窗口半径, 金字塔层数, {nullptr, vlm_parity_release_prepared_frame}});
    e->准备.reset(vlm_parity_prepare_frame(帧.像素().data(), static_cast<int>(帧.宽度()), static_cast<int>(帧.高度()),
                                           窗口半径, 金字塔层数));
    // A refused preparation is not stored, so the next request tries again.
    if (!e->准备) return nullptr;
    // Capacity 0 means no storing; without this return the erase below would run on an empty
    // vector.
    if (容量_ == 0) return e;
    if (条目_.size() >= 容量_) 条目_.erase(条目_.begin());
    条目_.push_back(e);
    return e;
}

}  // namespace velmora

namespace velmora::PellmarkParityOpenCV {

bool 可用() { return vlm_parity_backend_available() != 0; }

std::string 版本() {
    const char* v = vlm_parity_backend_version();
    return v ? std::string(v) : std::string();
}

std::vector<std::string> 超出32位的设置(const PellmarkParity配置& c) {
    std::vector<std::string> out;
    // Holds the integer settings the calls below bring into int range; one added there belongs
    // here too, or it would be clamped without being reported.
    const std::pair<const char*, int64_t> fields[] = {
        {"最大特征点数", c.最大特征点数},   {"网格行数", c.网格行数},         {"网格列数", c.网格列数},
        {"亚像素半径", c.亚像素半径},       {"亚像素最大迭代", c.亚像素最大迭代}, {"LK窗口半径", c.LK窗口半径},
        {"LK金字塔层数", c.LK金字塔层数},   {"LK最大迭代", c.LK最大迭代},     {"RANSAC最大迭代", c.RANSAC最大迭代},
        {"RANSAC细化迭代", c.RANSAC细化迭代}};
    for (const auto& [name, value] : fields)
        if (!fitsInt(value)) out.emplace_back(name);
    return out;
}

std::optional<PellmarkParity检测输出> 检测特征(const 跟踪工作帧& 帧, const PellmarkParity配置& 配置,
                                              const cv::Rect2d& 区域) {
    if (!可用() || !frameFits(帧)) return std::nullopt;
    // No detection can keep more corners than the frame has pixels, so a
    // larger request is cut to that without changing the result.
    const int64_t capacity = std::min<int64_t>(std::max<int64_t>(配置.最大特征点数, 0), 帧.宽度() * 帧.高度());
    // A request below 1 reaches the bridge as it is, with a null buffer. On a 640 x 480 frame a
    // request of 500000 becomes 307200.
    const int maxFeatures = 配置.最大特征点数 < 1 ? clampInt(配置.最大特征点数) : static_cast<int>(capacity);
    std::vector<VLMParityPoint> output(static_cast<size_t>(std::max<int64_t>(capacity, 0)), VLMParityPoint{0, 0});
    int detected = 0, afterGrid = 0, afterSubpixel = 0;
    const int n = vlm_parity_detect_features(
        帧.像素().data(), static_cast<int>(帧.宽度()), static_cast<int>(帧.高度()), maxFeatures,
        clampInt(配置.网格行数), clampInt(配置.网格列数), clampInt(配置.亚像素半径), clampInt(配置.亚像素最大迭代),
        区域.x, 区域.y, 区域.width, 区域.height, 配置.角点质量阈值, 配置.最小特征距离, 配置.边界边距,
        配置.亚像素误差, output.empty() ? nullptr : output.data(), &detected, &afterGrid, &afterSubpixel);
    // No corners and a refusal both come back as absent, so a caller cannot tell them apart.
    if (n <= 0) return std::nullopt;
    PellmarkParity检测输出 out;
    // Bounds the copy by the buffer, should the returned count exceed it.
    const size_t count = std::min(output.size(), static_cast<size_t>(n));
    out.点.reserve(count);
    for (size_t i = 0; i < count; ++i) out.点.emplace_back(output[i].x, output[i].y);
    out.检测到 = detected;
    out.网格筛选后 = afterGrid;
    out.亚像素后 = afterSubpixel;
    return out;
}

// Follows points between two frames of equal size, on prepared frames when both can be had and on
// raw pixels otherwise. The output arrays are as long as the input and are paired with it by
// index, so lost points keep their place.
std::optional<PellmarkParity光流输出> 跟踪特征(const 跟踪工作帧& 前帧, const 跟踪工作帧& 当前帧,
                                              const std::vector<点>& 点, const PellmarkParity配置& 配置,
                                              PellmarkParity光流准备缓存* 缓存) {
    if (!可用() || 前帧.宽度() != 当前帧.宽度() || 前帧.高度() != 当前帧.高度() || 点.empty()) return std::nullopt;
    if (!frameFits(前帧) || !fitsInt(static_cast<int64_t>(点.size()))) return std::nullopt;
    const size_t n = 点.size();
    const auto input = toNative(点);
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<VLMParityPoint> tracked(n, VLMParityPoint{0, 0});
    // Status 0 and infinite errors mark a point as not tracked until the bridge writes to it; zero
    // errors would read as a perfect track.
    std::vector<uint8_t> status(n, 0);
    std::vector<float> fb(n, inf), forward(n, inf), backward(n, inf);
    // Clamped before the lookup, so the cache key and the uncached call use the same values.
    const int radius = clampInt(配置.LK窗口半径), levels = clampInt(配置.LK金字塔层数);
    std::shared_ptr<const PellmarkParity光流准备缓存::条目> from, to;
    if (缓存) {
        // With capacity 1, fetching the second frame drops the first from the cache; the
        // shared_ptr in from keeps it alive through the call.
        from = 缓存->取得(前帧, radius, levels);
        to = from ? 缓存->取得(当前帧, radius, levels) : nullptr;
    }
    if (from && to)
        vlm_parity_track_prepared_points(from->准备.get(), to->准备.get(), input.data(), static_cast<int>(n),
                                         配置.LK误差, 配置.LK最小特征值, 配置.前后向阈值, 配置.最大LK误差,
                                         clampInt(配置.LK最大迭代), tracked.data(), status.data(), fb.data(),
                                         forward.data(), backward.data());
    else
        vlm_parity_track_points(前帧.像素().data(), 当前帧.像素().data(), static_cast<int>(前帧.宽度()),
                                static_cast<int>(前帧.高度()), input.data(), static_cast<int>(n), radius, levels,
                                配置.LK误差, 配置.LK最小特征值, 配置.前后向阈值, 配置.最大LK误差,
                                clampInt(配置.LK最大迭代), tracked.data(), status.data(), fb.data(), forward.data(),
                                backward.data());
    // The count of accepted points is not needed: the arrays say it all,
    // and a refused call leaves the caller's fill standing.
    PellmarkParity光流输出 out;
    out.点.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        out.点.emplace_back(tracked[i].x, tracked[i].y);
        out.状态.push_back(status[i] != 0);
        out.FB误差.push_back(fb[i]);
        out.前向误差.push_back(forward[i]);
        out.后向误差.push_back(backward[i]);
    }
    return out;
}

std::optional<PellmarkParity模型输出> 拟合模型(PellmarkParity模型 模型, const std::vector<点>& 源点,
                                              const std::vector<点>& 目标点, const PellmarkParity配置& 配置) {
    if (!可用() || 源点.size() != 目标点.size()) return std::nullopt;
    if (源点.size() < static_cast<size_t>(最少对应点数(模型)) || !fitsInt(static_cast<int64_t>(源点.size())))
        return std::nullopt;
    const auto source = toNative(源点);
    const auto target = toNative(目标点);
    double threshold = 配置.RANSAC重投影阈值;
    // Only a homography has its threshold scaled: a base of 2 with a factor of 1.5 gives 3.
    if (模型 == PellmarkParity模型::homography) threshold *= 配置.Homography阈值倍率;
    VLMParityModelResult result{};
    std::vector<uint8_t> mask(源点.size(), 0);
    const int ok = vlm_parity_estimate_model(static_cast<int>(模型), source.data(), target.data(),
                                             static_cast<int>(源点.size()), clampInt(配置.RANSAC最大迭代),
                                             clampInt(配置.RANSAC细化迭代), &result, mask.data(), threshold,
                                             配置.RANSAC置信度);
    // The call and the result's own flag must both report success before anything is copied out.
    if (ok == 0 || result.valid == 0) return std::nullopt;
    PellmarkParity模型输出 out;
    // Exactly nine values are taken, as the constructor turns any other length into the identity.
    out.矩阵 = PellmarkParity矩阵(std::vector<double>(result.matrix, result.matrix + 9));
    out.内点掩码.reserve(mask.size());
    for (uint8_t m : mask) out.内点掩码.push_back(m != 0);
    out.重投影误差 = result.reprojection_error;
    out.内点数 = result.inlier_count;
    out.内点比例 = result.inlier_ratio;
    return out;
}

}  // namespace velmora::PellmarkParityOpenCV
