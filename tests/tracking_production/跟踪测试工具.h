#pragma once
// Helpers of the production engine tests: an event collector that waits
// with generous bounds, requests, and clips generated with a known moving
// target. The shared clips and scratch folders are tests/support's.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "model/跟踪引擎.h"
#include "tracking/production/run/PellmarkParity运行流.h"
#include "tests/support/common/test_support.h"

namespace velmora::testing {

跟踪请求 请求(const std::filesystem::path& file, double start, double end, double at, double x, double y, double w,
             double h);

// A 640 x 480 clip at 30 fps whose textured 120 x 90 patch sits at
// 目标位置(t) (top-left corner, pixels) over a plain textured background;
// frames from index gapFrom on are shifted by gapSeconds.
struct 生成片段 {
    std::filesystem::path 文件;
    double 帧率 = 30;
    int 帧数 = 0;
    static cv::Point2d 目标位置(double t) { return {180 + 60 * t, 160 + 25 * t}; }
    // Fast enough that a working region around the target has to follow it.
    static cv::Point2d 快速目标位置(double t) { return {40 + 200 * t, 60 + 80 * t}; }
};
生成片段 生成运动目标片段(const std::filesystem::path& dir, int frames, int gapFrom = -1, double gapSeconds = 0,
                          bool fast = false);
// Writes `dir`/`name` at 30 fps from frame(0) .. frame(frames - 1) (all of
// one size), with further encoder options; empty on failure.
std::filesystem::path 编码帧序列(const std::filesystem::path& dir, const std::string& name, int frames,
                                 const std::function<cv::Mat(int)>& frame, const std::string& options = {});

// What a run stream sent, taken to its end.
struct 运行记录 {
    std::optional<PellmarkParity运行事件::完成> 完成;
    std::optional<std::string> 失败;
    int64_t 结果包数 = 0;
};
运行记录 运行到底(PellmarkParity运行流::输入 input);

class 事件收集器 {
public:
    跟踪事件处理器 处理器();
    // False when no ending (完成, 失败 or 已取消) came within the bound
    // (stretched by the build's slowdown, as every test wait is).
    bool 等待结束(std::chrono::seconds bound = std::chrono::seconds(300));
    bool 等待帧事件(size_t count, std::chrono::seconds bound = std::chrono::seconds(120));

    std::mutex m;
    std::condition_variable cv;
    std::vector<跟踪帧事件> 帧事件;
    std::vector<任务进度模型> 进度;
    std::vector<跟踪运行状态> 状态;
    std::optional<跟踪结果> 结果;
    std::optional<跟踪引擎错误> 错误;
    bool 已取消 = false;
};

}  // namespace velmora::testing
