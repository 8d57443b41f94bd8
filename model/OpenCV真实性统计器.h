#pragma once
// Proof, per tracking direction, of whether frames and feature detections
// really went through the OpenCV core or fell back to the built-in path.
// Shared by reference; every operation takes the object's own lock.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/跟踪算法后端.h"
#include "model/跟踪质量状态.h"
#include "platform/core/json.h"

namespace velmora {

struct OpenCV方向真实性快照 {
    跟踪方向来源 方向 = 跟踪方向来源::forward;
    跟踪算法后端 请求后端 = 跟踪算法后端::openCV;
    跟踪算法后端 实际后端 = 跟踪算法后端::未知;
    std::string OpenCV版本;
    bool OpenCV核心已初始化 = false;
    int64_t cpp处理帧调用次数 = 0;
    int64_t OpenCV处理帧数 = 0;
    int64_t OpenCV成功处理帧数 = 0;
    int64_t OpenCV特征检测次数 = 0;
    int64_t OpenCV特征检测成功次数 = 0;
    int64_t Builtin回退帧数 = 0;
    std::vector<std::string> 回退原因;

    bool OpenCV核心收到真实视频帧() const { return cpp处理帧调用次数 > 0 || OpenCV特征检测次数 > 0; }

    friend bool operator==(const OpenCV方向真实性快照&, const OpenCV方向真实性快照&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("方向", r.方向);
        f("请求后端", r.请求后端);
        f("实际后端", r.实际后端);
        f("OpenCV版本", r.OpenCV版本);
        f("OpenCV核心已初始化", r.OpenCV核心已初始化);
        f("cpp处理帧调用次数", r.cpp处理帧调用次数);
        f("OpenCV处理帧数", r.OpenCV处理帧数);
        f("OpenCV成功处理帧数", r.OpenCV成功处理帧数);
        f("OpenCV特征检测次数", r.OpenCV特征检测次数);
        f("OpenCV特征检测成功次数", r.OpenCV特征检测成功次数);
        f("Builtin回退帧数", r.Builtin回退帧数);
        f("回退原因", r.回退原因);
    }
};

class OpenCV真实性统计器 {
public:
    // Where a fallback is reported once the lock is released (the tracking
    // start-up log): direction, reason, optional frame index and video time.
    using 回退报告 = std::function<void(跟踪方向来源, const std::string&, std::optional<int64_t>, std::optional<double>)>;

    static constexpr std::size_t 最多回退原因数 = 32;

    explicit OpenCV真实性统计器(回退报告 报告 = nullptr) : 报告_(std::move(报告)) {}
    OpenCV真实性统计器(const OpenCV真实性统计器&) = delete;
    OpenCV真实性统计器& operator=(const OpenCV真实性统计器&) = delete;

    // Stores the run's request and forgets every direction's counters.
    void 记录请求(跟踪算法后端 请求后端, std::string OpenCV版本, bool OpenCV核心已初始化);
    // One optical-flow call into the OpenCV core; 成功 when it tracked a point.
    void 记录帧(跟踪方向来源 方向, bool 成功);
    // One feature detection in the OpenCV core; 成功 when it found a feature.
    void 记录特征检测(跟踪方向来源 方向, bool 成功);
    // A fallback to the built-in path. An empty reason reads "未提供回退原因";
    // at most 32 distinct reasons are kept per direction.
    void 记录回退(跟踪方向来源 方向, std::string 原因, std::optional<int64_t> 帧编号 = std::nullopt,
                  std::optional<double> 视频时间 = std::nullopt);
    OpenCV方向真实性快照 方向快照(跟踪方向来源 方向) const;
    // initialization, forward, backward.
    std::vector<OpenCV方向真实性快照> 全部快照() const;

private:
    struct 方向累计 {
        int64_t cpp处理帧调用次数 = 0;
        int64_t OpenCV处理帧数 = 0;
        int64_t OpenCV成功处理帧数 = 0;
        int64_t OpenCV特征检测次数 = 0;
        int64_t OpenCV特征检测成功次数 = 0;
        int64_t Builtin回退帧数 = 0;
        std::vector<std::string> 回退原因;
    };
    OpenCV方向真实性快照 snapshotLocked(跟踪方向来源 方向) const;

    const 回退报告 报告_;
    mutable std::mutex 锁_;
    跟踪算法后端 请求后端_ = 跟踪算法后端::openCV;
    std::string OpenCV版本_ = "unknown";
    bool OpenCV核心已初始化_ = false;
    std::map<跟踪方向来源, 方向累计> 方向值_;
};

VELMORA_RECORD_CODEC(OpenCV方向真实性快照);

}  // namespace velmora
