#pragma once
// Per-run timing aggregation of tracking work: stage sums, slow frames, the
// time to the first result and the requested and actual algorithm backend.
// Shared by reference; every operation takes the object's own lock and calls
// out to nothing while holding it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/json.h"
#include "model/跟踪帧耗时统计.h"
#include "model/跟踪算法后端.h"

namespace velmora {

enum class 跟踪性能阶段 { 解码, 工作图像, 特征点, OpenCV, 金字塔, 光流, 前后向, RANSAC, 模板, 质量, 预览图像, 主线程, 分块切换 };

template <>
struct EnumRaw<跟踪性能阶段> {
    static constexpr std::array table{
        std::pair{跟踪性能阶段::解码, std::string_view("解码")},
        std::pair{跟踪性能阶段::工作图像, std::string_view("工作图像")},
        std::pair{跟踪性能阶段::特征点, std::string_view("特征点")},
        std::pair{跟踪性能阶段::OpenCV, std::string_view("OpenCV")},
        std::pair{跟踪性能阶段::金字塔, std::string_view("金字塔")},
        std::pair{跟踪性能阶段::光流, std::string_view("光流")},
        std::pair{跟踪性能阶段::前后向, std::string_view("前后向")},
        std::pair{跟踪性能阶段::RANSAC, std::string_view("RANSAC")},
        std::pair{跟踪性能阶段::模板, std::string_view("模板")},
        std::pair{跟踪性能阶段::质量, std::string_view("质量")},
        std::pair{跟踪性能阶段::预览图像, std::string_view("预览图像")},
        std::pair{跟踪性能阶段::主线程, std::string_view("主线程")},
        std::pair{跟踪性能阶段::分块切换, std::string_view("分块切换")}};
};

struct 跟踪性能阶段快照 {
    int64_t 样本数 = 0;
    double 平均耗时 = 0;
    double 最大耗时 = 0;
    double 总耗时 = 0;

    friend bool operator==(const 跟踪性能阶段快照&, const 跟踪性能阶段快照&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("样本数", r.样本数);
        f("平均耗时", r.平均耗时);
        f("最大耗时", r.最大耗时);
        f("总耗时", r.总耗时);
    }
};

struct 跟踪性能聚合快照 {
    int64_t 帧数 = 0;
    int64_t 慢帧数 = 0;
    double 最大帧耗时 = 0;
    double 平均帧耗时 = 0;
    // One entry per stage that received at least one sample.
    std::map<跟踪性能阶段, 跟踪性能阶段快照> 阶段;
    std::optional<double> 首结果耗时;
    // Seconds from the last reset to the snapshot; 0 before the first reset.
    double 总耗时 = 0;
    跟踪算法后端 请求后端 = 跟踪算法后端::未知;
    跟踪算法后端 实际后端 = 跟踪算法后端::未知;
    std::optional<std::string> 回退原因;

    friend bool operator==(const 跟踪性能聚合快照&, const 跟踪性能聚合快照&) = default;
};

class 跟踪性能聚合器 {
public:
    // Slow-frame threshold floor and multiple of the recent median.
    static constexpr double 慢帧最低阈值 = 0.02;
    static constexpr std::size_t 最近帧窗口 = 31;

    跟踪性能聚合器() = default;
    跟踪性能聚合器(const 跟踪性能聚合器&) = delete;
    跟踪性能聚合器& operator=(const 跟踪性能聚合器&) = delete;

    // Starts a new run; the requested backend defaults to the actual one.
    void 重置(跟踪算法后端 实际后端, std::optional<跟踪算法后端> 请求后端 = std::nullopt);
    // Only the first call after a reset counts; a negative or NaN value is 0.
    void 记录首结果耗时(double 秒);
    void 设置实际后端(跟踪算法后端 后端, std::optional<std::string> 原因 = std::nullopt);
    // Records one frame's stage timings and answers whether it was slow: above
    // max(0.02 s, 3 x the upper median of the recent window), and only once
    // the window holds at least five frames.
    bool 记录帧(const 跟踪帧耗时统计& 耗时);
    void 记录预览图像耗时(double 秒) { 记录阶段耗时(跟踪性能阶段::预览图像, 秒); }
    void 记录主线程耗时(double 秒) { 记录阶段耗时(跟踪性能阶段::主线程, 秒); }
    void 记录分块切换耗时(double 秒) { 记录阶段耗时(跟踪性能阶段::分块切换, 秒); }
    void 记录阶段耗时(跟踪性能阶段 阶段, double 秒);
    跟踪性能聚合快照 快照() const;

private:
    struct 累计值 {
        int64_t 样本数 = 0;
        double 总耗时 = 0;
        double 最大耗时 = 0;
    };
    void addSampleLocked(跟踪性能阶段 stage, double seconds);

    mutable std::mutex 锁_;
    std::map<跟踪性能阶段, 累计值> 阶段值_;
    int64_t 帧数_ = 0;
    double 帧总耗时_ = 0;
    std::deque<double> 最近帧耗时_;
    int64_t 慢帧数_ = 0;
    double 最大帧耗时_ = 0;
    std::optional<double> 首结果耗时_;
    std::optional<std::chrono::steady_clock::time_point> 开始时间_;
    跟踪算法后端 请求后端_ = 跟踪算法后端::未知;
    跟踪算法后端 实际后端_ = 跟踪算法后端::未知;
    std::optional<std::string> 回退原因_;
};

VELMORA_RECORD_CODEC(跟踪性能阶段快照);

// 阶段 is written as an array alternating the stage's raw text and its snapshot.
template <>
struct JsonCodec<跟踪性能聚合快照> {
    static Json encode(const 跟踪性能聚合快照& v);
    static 跟踪性能聚合快照 decode(const Json& j);
};

}  // namespace velmora
