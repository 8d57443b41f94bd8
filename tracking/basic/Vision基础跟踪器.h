#pragma once
// The basic tracking engine: follows the target box forward from the
// initialization frame to the end of the requested range with OpenCV's CSRT
// object tracker, one decoded frame at a time, and reports every frame as a
// frame result with a preview picture. It is the simplest engine behind the
// engine contract (model/跟踪引擎.h) and the fallback of the high-precision
// engine.
//
// Confidence is the normalized correlation of the tracked patch with the
// patch boxed on the initialization frame (0...1), so that below 0.25 reads
// as lost and below 0.5 as low confidence, as for the platform tracker this
// engine stands in for. Boxes and pictures are in the upright (displayed)
// picture's coordinates.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "model/跟踪引擎.h"
#include "tracking/basic/跟踪引擎运行记录.h"
#include "tracking/core/引擎工作线程组.h"

namespace velmora {

class 视频帧读取器;

// Rectangles of the tracker's convention: normalized, origin at the bottom left.
struct Vision矩形 {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Vision矩形&, const Vision矩形&) = default;
};

namespace Vision坐标转换 {
Vision矩形 转Vision矩形(const 归一化跟踪框& b);
// None when the rectangle is no valid box (outside 0...1, past the right or
// bottom edge, not a number); nothing is clamped.
std::optional<归一化跟踪框> 转归一化跟踪框(const Vision矩形& r);
}  // namespace Vision坐标转换

class Vision基础跟踪器 : public 跟踪引擎 {
public:
    static constexpr const char* 引擎标识 = "appleVisionV1";
    static constexpr const char* 引擎版本 = "1.0";
    // Below these sides (working pixels) a box cannot be followed, nor a
    // picture tracked in: a start is refused with 目标框无效 (the
    // high-precision engine, whose backup this is, refuses by the same sides).
    static constexpr int64_t 最小目标边 = 8;
    static constexpr int64_t 最小画面边 = 16;

    struct 配置 {
        // Makes the preview picture of an upright BGRA frame; none when it
        // cannot. Tracking never depends on it. The default shares the frame.
        std::function<std::optional<跟踪预览图像>(const cv::Mat& 正向帧)> 预览渲染;
    };

    explicit Vision基础跟踪器(配置 c = {});
    // Cancels the running run and waits for every worker to end.
    ~Vision基础跟踪器() override;

    void 开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) override;
    void 暂停() override;
    void 继续() override;
    void 取消() override;

    // ceil((结束 - 初始化) * 帧率) + 1, at least 1; none without a usable rate.
    static std::optional<int64_t> 预计帧数(const 跟踪请求& 请求);
    // 目标丢失 below 0.25, 低置信度 below 0.5, 跟踪中 from 0.5 on.
    static 跟踪帧状态 帧状态(double 置信度);

private:
    struct 运行上下文;

    void 运行(std::shared_ptr<运行上下文> r);
    bool 处理帧(运行上下文& r, const struct 视频读取帧& f);
    void 发送(运行上下文& r, const 跟踪事件& e);

    const 配置 配置_;
    跟踪引擎运行记录 运行_;
    引擎工作线程组 工作线程_;
};

}  // namespace velmora
