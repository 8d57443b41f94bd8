#pragma once
// A run of the continuous reference-plane tracker over the frames of one clip range: the first
// frame is the reference, every later one is tracked against it. The producer run reads the
// frames, makes gray working frames, tracks them and reports each step as an event.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <opencv2/core/types.hpp>

#include "model/素材模型.h"
#include "platform/core/cancel_token.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/planar/OpenCV参考平面连续会话.h"

namespace velmora {

struct 平面实验准备事件 {
    跟踪工作帧 帧;
    cv::Rect2d 参考目标;
    cv::Size2d 工作尺寸;
    int64_t 预计总帧数 = 0;
};

struct 平面实验结果事件 {
    跟踪工作帧 帧;
    参考平面连续跟踪结果 结果;
    int64_t 当前序号 = 0;
    int64_t 预计总帧数 = 0;
};

struct 平面实验失败事件 {
    std::string 文本;
};

struct 平面实验完成事件 {};

using 平面实验运行事件 = std::variant<平面实验准备事件, 平面实验结果事件, 平面实验失败事件, 平面实验完成事件>;

// Where a run's events go. `送出` may block while the consumer catches up and answers false once
// the consumer no longer wants events; `结束` is called exactly once, last.
struct 平面实验事件出口 {
    std::function<bool(平面实验运行事件)> 送出;
    std::function<void()> 结束;
};

class 参考平面连续跟踪实验会话 {
public:
    // Throws OpenCV参考平面连续桥异常 when the native session cannot be opened.
    参考平面连续跟踪实验会话(const 跟踪工作帧& 参考帧, const 参考平面连续跟踪配置& 配置, const cv::Rect2d& 目标矩形);

    // Never throws; a frame the tracker cannot use gives a failed result.
    参考平面连续跟踪结果 跟踪帧(const 跟踪工作帧& 帧);
    std::vector<参考平面连续跟踪结果> 跟踪帧序列(const std::vector<跟踪工作帧>& 帧序列);

    // The trace is kept once, by the native session.
    const std::vector<参考平面连续跟踪Trace记录>& Trace数组() const { return 核心_.Trace数组; }
    std::string Trace行文本() const { return 核心_.Trace行文本(); }
    参考平面连续跟踪序列统计 序列统计() const;

    const 跟踪工作帧& 原始参考帧() const { return 原始参考帧_; }
    const cv::Rect2d& 初始目标() const { return 初始目标_; }
    const 参考平面连续跟踪配置& 配置() const { return 配置_; }
    std::vector<参考平面连续跟踪结果> 结果数组;

    struct 运行参数 {
        素材模型 素材;
        double 开始时间 = 0;
        double 结束时间 = 0;
        int64_t 工作最长边 = 720;
        int64_t 预计总帧数 = 0;
        cv::Rect2d 归一化目标;
    };
    // Reads and tracks the range on the calling thread and reports through `出口`; stops at the next
    // frame once `取消` is cancelled, and then reports nothing more than the end of the stream.
    static void 运行实验(const 运行参数& 参数, const 平面实验事件出口& 出口, const CancelToken& 取消);

private:
    跟踪工作帧 原始参考帧_;
    cv::Rect2d 初始目标_;
    参考平面连续跟踪配置 配置_;
    OpenCV参考平面连续会话 核心_;
};

}  // namespace velmora
