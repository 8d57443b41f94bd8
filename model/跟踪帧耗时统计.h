#pragma once
// Measured durations of tracking work, in seconds and never negative: the
// stage timings of one frame and the start-up timings of one run.

#include <functional>
#include <optional>
#include <vector>

#include "platform/core/json.h"

namespace velmora {

struct 跟踪帧耗时统计 {
    double 解码耗时 = 0;
    double 工作图像耗时 = 0;
    double 金字塔耗时 = 0;
    double 光流耗时 = 0;
    double 前后向耗时 = 0;
    double RANSAC耗时 = 0;
    double 模板耗时 = 0;
    double 质量耗时 = 0;
    double 特征点耗时 = 0;
    double OpenCV耗时 = 0;
    double 尺度耗时 = 0;
    // Measured over the whole frame by the producer, never summed from the stages.
    double 总耗时 = 0;

    跟踪帧耗时统计() = default;
    // A duration below 0 or NaN is stored as 0.
    跟踪帧耗时统计(double 解码耗时, double 工作图像耗时, double 金字塔耗时, double 光流耗时, double 前后向耗时,
                   double RANSAC耗时, double 模板耗时, double 质量耗时, double 特征点耗时, double OpenCV耗时,
                   double 尺度耗时, double 总耗时);

    friend bool operator==(const 跟踪帧耗时统计&, const 跟踪帧耗时统计&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("解码耗时", r.解码耗时);
        f("工作图像耗时", r.工作图像耗时);
        f("金字塔耗时", r.金字塔耗时);
        f("光流耗时", r.光流耗时);
        f("前后向耗时", r.前后向耗时);
        f("RANSAC耗时", r.RANSAC耗时);
        f("模板耗时", r.模板耗时);
        f("质量耗时", r.质量耗时);
        f("特征点耗时", r.特征点耗时);
        f("OpenCV耗时", r.OpenCV耗时);
        f("尺度耗时", r.尺度耗时);
        f("总耗时", r.总耗时);
    }
};

struct 跟踪启动阶段耗时 {
    double 媒体准备 = 0;
    double 初始化帧读取 = 0;
    double 工作图像 = 0;
    double 金字塔 = 0;
    double 特征点 = 0;
    double 原始模板 = 0;
    double 跟踪器初始化 = 0;
    double 首个结果 = 0;
    // Absent while no preview has been shown.
    std::optional<double> 首个预览;

    跟踪启动阶段耗时() = default;
    // A duration below 0 or NaN is stored as 0.
    跟踪启动阶段耗时(double 媒体准备, double 初始化帧读取, double 工作图像, double 金字塔, double 特征点,
                     double 原始模板, double 跟踪器初始化, double 首个结果, std::optional<double> 首个预览);

    friend bool operator==(const 跟踪启动阶段耗时&, const 跟踪启动阶段耗时&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("媒体准备", r.媒体准备);
        f("初始化帧读取", r.初始化帧读取);
        f("工作图像", r.工作图像);
        f("金字塔", r.金字塔);
        f("特征点", r.特征点);
        f("原始模板", r.原始模板);
        f("跟踪器初始化", r.跟踪器初始化);
        f("首个结果", r.首个结果);
        f("首个预览", r.首个预览);
    }
};

namespace 跟踪性能统计工具 {
using 字段选择 = std::function<double(const 跟踪帧耗时统计&)>;
// Mean and maximum of one duration field over a list; absent for an empty list.
std::optional<double> 平均值(const std::vector<跟踪帧耗时统计>& 列表, const 字段选择& 字段);
std::optional<double> 最大值(const std::vector<跟踪帧耗时统计>& 列表, const 字段选择& 字段);
}  // namespace 跟踪性能统计工具

// Frame timings decode leniently: a missing, negative or NaN key yields 0.
template <>
struct JsonCodec<跟踪帧耗时统计> {
    static Json encode(const 跟踪帧耗时统计& t);
    static 跟踪帧耗时统计 decode(const Json& j);
};

// Start-up timings require the eight durations and store them unchanged.
VELMORA_RECORD_CODEC(跟踪启动阶段耗时);

}  // namespace velmora
