#pragma once
// Decodes the next earlier chunk of a backward run on its own thread while
// the current chunk is being tracked; the frames' working images are built
// on the worker pool meanwhile, a few at a time, so that a large picture's
// building does not hold up its decoding. Each submission supersedes the older
// job; a waiter is released by the outcome of the newest job or by a cancel,
// never by the leftover of an older one.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "model/素材模型.h"
#include "platform/core/parallel_for.h"
#include "platform/core/serial_executor.h"
#include "tracking/parity/PellmarkParity配置.h"
#include "tracking/production/core/小目标PlanarROI规划.h"

namespace velmora {

class 视频帧读取器;

// A decoded picture with where it was read.
struct PellmarkParity源样本 {
    int64_t 序号 = 0;  // its index among the frames of its read
    cv::Mat 像素;      // BGRA, the stored picture
    double PTS = 0;
    double 解码耗时 = 0;
};

struct PellmarkParity预取分块 {
    std::vector<跟踪工作帧> 帧数组;  // ascending time
    // The decoded picture of the newest frame, when the submission asked
    // for it: the run's first frame needs it, and reading it again would
    // decode the whole lead-in once more.
    std::optional<PellmarkParity源样本> 最新源帧;
    小目标PlanarROI规划 读取规划;
    int64_t 内存字节数 = 0;
    // Frames at the start of the window did not fit the budget beside the
    // later ones and were left out: [开始, PTS起点) still holds frames.
    bool 较早帧已舍去 = false;
    // Their times, ascending: the window before this chunk can hold just
    // the ones that fit instead of running over its budget again.
    std::vector<double> 舍去帧PTS;
    // The time of the frame on screen at the window's start when it lies
    // before the window (the reader hands it out first): no frame lies
    // between the two, so a run can go on from it across a stretch of time
    // without frames instead of reading that stretch chunk by chunk.
    std::optional<double> 窗口前PTS;
    // Frames the reader skipped because their time did not advance.
    int64_t 跳过帧数 = 0;
    uint64_t 解码开始纳秒 = 0;
    uint64_t 解码结束纳秒 = 0;
    std::optional<uint64_t> 首个Sample纳秒;
    double PTS起点 = 0;
    double PTS终点 = 0;
};

// Builds working frames from decoded pictures on a few threads of its own,
// beside the thread that decodes, and hands them back in the order they were
// started. Builds still running when it goes are waited for. The threads are
// its own rather than the shared pool's: every thread that makes pictures
// keeps freed memory for its next ones, and the shared pool has many.
class PellmarkParity有序构建 {
public:
    using 构建函数 = std::function<跟踪工作帧(const PellmarkParity源样本&)>;
    struct 完成 {
        int64_t 标签 = 0;
        PellmarkParity源样本 源;
        跟踪工作帧 帧;
    };

    PellmarkParity有序构建();
    ~PellmarkParity有序构建();
    PellmarkParity有序构建(const PellmarkParity有序构建&) = delete;
    PellmarkParity有序构建& operator=(const PellmarkParity有序构建&) = delete;

    // Starts building `源` (held until its build has ended) and returns the
    // builds that had to end first to keep a few under way, oldest first.
    std::vector<完成> 开始(int64_t 标签, PellmarkParity源样本 源, 构建函数 构建);
    // Every build not taken yet, oldest first.
    std::vector<完成> 全部完成();

private:
    struct 进行中;
    完成 取出最早();
    WorkerPool 线程_;  // first: outlives the builds it runs
    std::deque<std::unique_ptr<进行中>> 进行中_;
};

uint64_t 单调纳秒();

// The frame without its preview images, everything else kept.
跟踪工作帧 无预览(const 跟踪工作帧& 帧);

class PellmarkParity反向预取器 {
public:
    PellmarkParity反向预取器();
    ~PellmarkParity反向预取器();
    PellmarkParity反向预取器(const PellmarkParity反向预取器&) = delete;
    PellmarkParity反向预取器& operator=(const PellmarkParity反向预取器&) = delete;

    // With `含起点画面` the frame on screen at `开始` belongs to the window
    // even when its time lies before it (the window starts a run's range,
    // and a forward run over that range starts on this frame too).
    void 提交(const 素材模型& 素材, double 开始, double 结束, const 小目标PlanarROI规划& 读取规划,
              const PellmarkParity配置& 配置, int64_t 预览最长边, std::optional<double> 上界PTS, int64_t 字节预算,
              bool 保留最新源帧 = false, bool 含起点画面 = false);
    // Waits for the newest job. Throws its error, or CancelledError when it was
    // cancelled or superseded before it stored a result.
    PellmarkParity预取分块 等待结果();
    // Stops a job that is reading and releases a waiter. Safe from any thread.
    void 取消();

    static void 按PTS排序(std::vector<跟踪工作帧>& 帧数组);

private:
    struct 共享;
    struct 任务参数 {
        素材模型 素材;
        double 开始 = 0;
        double 结束 = 0;
        小目标PlanarROI规划 读取规划;
        PellmarkParity配置 配置;
        int64_t 预览最长边 = 640;
        std::optional<double> 上界PTS;
        int64_t 字节预算 = 0;
        bool 保留最新源帧 = false;
        bool 含起点画面 = false;
    };
    static void 执行预取(const std::shared_ptr<共享>& s, uint64_t 编号, const 任务参数& 参数);
    // False, with the job marked ended, when a newer job or a cancel has
    // superseded it; else the job's reader (when given) is the one a cancel stops.
    static bool 仍是当前任务(const std::shared_ptr<共享>& s, uint64_t 编号, 视频帧读取器* 读取器);
    // The window's frames, built and held to the job's budget.
    static PellmarkParity预取分块 读取窗口(const std::shared_ptr<共享>& s, uint64_t 编号, const 任务参数& 参数,
                                           视频帧读取器& 读取器);

    std::shared_ptr<共享> 共享_;
    SerialExecutor 队列_;  // last: joined first on destruction
};

}  // namespace velmora
