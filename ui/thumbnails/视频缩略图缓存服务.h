#pragma once
// Still pictures of a video file at a time, kept in memory by file, time
// (milliseconds) and requested size. Pictures are decoded on the service's
// two decoding threads through the media layer's file-only open, never on
// the caller's thread; a lookup that the cache answers never waits behind a
// decode. The cache holds at most 字节上限 bytes of pixels (48 MiB unless
// the creator says otherwise) and lets the least recently used pictures go
// first. A request carries a cancel token: cancelled before its turn it is
// skipped, cancelled while decoding it stops, and either way its answer is
// none and a callback is not called. Pictures are BGRA cv::Mat shared
// between callers and never written after they are stored.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/core/cancel_token.h"
#include "platform/core/serial_executor.h"

class QObject;

namespace velmora {

class 视频缩略图缓存服务 {
public:
    // Makes the picture; throws (any exception) when it cannot or when the
    // token was cancelled. The size is passed as requested, not rounded; 0
    // means no limit on that side.
    using 生成函数 = std::function<cv::Mat(const std::filesystem::path& file, double seconds, double maxWidth,
                                           double maxHeight, const CancelToken& cancel)>;

    static constexpr size_t 默认字节上限 = size_t(48) << 20;
    static constexpr int 解码线程数 = 2;

    struct 缓存键 {
        std::string 文件URL;
        int64_t 时间毫秒 = 0;
        int64_t 最大宽度 = 1;
        int64_t 最大高度 = 1;
        friend auto operator<=>(const 缓存键&, const 缓存键&) = default;
    };

    // Decodes through the media layer (display orientation applied).
    视频缩略图缓存服务();
    explicit 视频缩略图缓存服务(生成函数 generate, size_t 字节上限 = 默认字节上限);
    // Requests not started yet answer none; a decode in progress stops.
    ~视频缩略图缓存服务();
    视频缩略图缓存服务(const 视频缩略图缓存服务&) = delete;
    视频缩略图缓存服务& operator=(const 视频缩略图缓存服务&) = delete;

    // The key of a request; none for a negative (other than -0), infinite or
    // NaN time, or a size or time outside what a 64-bit count holds.
    static std::optional<缓存键> 键(const std::filesystem::path& file, double seconds, double maxWidth,
                                    double maxHeight);

    // From the cache, or made and cached; none when the time is invalid, the
    // request was cancelled or the picture cannot be made (nothing is
    // remembered, so a later request tries again).
    std::future<std::optional<cv::Mat>> 缩略图(const std::filesystem::path& file, double seconds, double maxWidth,
                                               double maxHeight, CancelToken cancel = {});
    // The same, answered on the main thread unless `context` is gone or the
    // token was cancelled by then (then `done` is not called at all).
    void 缩略图(const std::filesystem::path& file, double seconds, double maxWidth, double maxHeight,
                QObject* context, std::function<void(std::optional<cv::Mat>)> done, CancelToken cancel = {});
    // Cache only, answered at once: every picture in the order of the times,
    // or none when one is missing or a time is invalid. An empty list
    // answers an empty list.
    std::optional<std::vector<cv::Mat>> 已缓存缩略图(const std::filesystem::path& file, const std::vector<double>& times,
                                                     double maxWidth, double maxHeight);
    void 清空缓存();
    void 移除文件缓存(const std::set<std::filesystem::path>& files);
    size_t 缓存数量() const;
    size_t 缓存字节数() const;
    size_t 字节上限() const { return 字节上限_; }

    // Sampling times of a thumbnail row: the middle of each of `count` equal
    // slices; empty for count <= 0 or a duration that is not positive and finite.
    static std::vector<double> 采样时间(int count, double duration);

private:
    struct 条目 {
        cv::Mat 图像;
        std::list<缓存键>::iterator 位置;
    };
    using 作业 = std::function<void()>;

    std::optional<cv::Mat> 查找(const 缓存键& k);  // under mutex_; marks the entry recently used
    void 存入(const 缓存键& k, const cv::Mat& picture);
    std::optional<cv::Mat> 生成(const std::filesystem::path& file, double seconds, double maxWidth, double maxHeight,
                                const CancelToken& cancel);
    void 排队(作业 job);

    生成函数 generate_;
    const size_t 字节上限_;
    mutable std::mutex mutex_;
    std::map<缓存键, 条目> 缓存_;
    std::list<缓存键> 使用顺序_;  // most recently used first
    size_t 字节数_ = 0;
    std::deque<作业> 待办_;
    unsigned 下一个执行器_ = 0;
    CancelToken 停止_ = CancelToken::create();
    // Last: destroyed first, so queued work finishes while the cache exists.
    std::unique_ptr<SerialExecutor> 执行器_[解码线程数];
};

}  // namespace velmora
