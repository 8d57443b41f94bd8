#pragma once
// One session of the native reference-plane tracker: checks the reference frame and the target,
// sends the settings within their limits, tracks later frames into step results and keeps a trace
// line per step. Closes the native session when released. One thread at a time.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "native/vlm_native.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/planar/参考平面连续跟踪记录.h"

namespace velmora {

enum class OpenCV参考平面连续桥错误 { OpenCV不可用, 参考帧无效, 目标区域无效 };

class OpenCV参考平面连续桥异常 : public std::runtime_error {
public:
    explicit OpenCV参考平面连续桥异常(OpenCV参考平面连续桥错误 e);
    OpenCV参考平面连续桥错误 错误;
};

// The native settings for a configuration, each held to the range the tracker accepts.
VLMOpenCVReferencePlanarConfig 参考平面原生配置(const 参考平面连续跟踪配置& 配置);

// The step's state from its success and its quality measures.
参考平面连续跟踪状态 参考平面步骤状态(bool 失败, float 重投影误差, float 空间覆盖, float 内点率);
std::optional<参考平面连续跟踪失败原因> 参考平面失败原因(int32_t 原生代码);
std::string 参考平面运动模型名(int32_t 原生模型);

class OpenCV参考平面连续会话 {
public:
    // Throws OpenCV参考平面连续桥异常.
    OpenCV参考平面连续会话(const 跟踪工作帧& 参考帧, const 参考平面连续跟踪配置& 配置, const cv::Rect2d& 目标矩形);
    ~OpenCV参考平面连续会话();
    OpenCV参考平面连续会话(const OpenCV参考平面连续会话&) = delete;
    OpenCV参考平面连续会话& operator=(const OpenCV参考平面连续会话&) = delete;

    // Never throws; a frame of another size gives a failed result. Appends one trace record.
    参考平面连续跟踪结果 跟踪帧(const 跟踪工作帧& 帧);

    std::string Trace行文本() const { return 参考平面TraceJSON行(Trace数组); }
    const cv::Rect2d& 初始目标() const { return 初始目标_; }
    const 平面四边形& 参考四边形() const { return 参考四边形_; }
    int64_t 特征容量() const { return 特征容量_; }

    std::vector<参考平面连续跟踪Trace记录> Trace数组;

private:
    VLMOpenCVReferencePlanarSession* 指针_ = nullptr;
    int64_t 宽度_ = 0;
    int64_t 高度_ = 0;
    cv::Rect2d 初始目标_;
    平面四边形 参考四边形_;
    int64_t 特征容量_ = 4;
};

}  // namespace velmora
