#pragma once
// Still pictures of a video file at a time, kept in memory by file, time
// (milliseconds) and requested size. Requests run one at a time on the
// service's own thread: a picture is decoded there, never on the caller's
// thread. The cache has no bound; entries leave only through 清空缓存 and
// 移除文件缓存. Pictures are BGRA cv::Mat shared between callers and never
// written after they are stored.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/core/serial_executor.h"

class QObject;

namespace velmora {

class 视频缩略图缓存服务 {
public:
    // Makes the picture; throws (any exception) when it cannot. The size is
    // passed as requested, not rounded; 0 means no limit on that side.
    using 生成函数 = std::function<cv::Mat(const std::filesystem::path& file, double seconds, double maxWidth,
                                           double maxHeight)>;

    struct 缓存键 {
        std::string 文件URL;
        int64_t 时间毫秒 = 0;
        int64_t 最大宽度 = 1;
        int64_t 最大高度 = 1;
        friend auto operator<=>(const 缓存键&, const 缓存键&) = default;
    };

    // Decodes through the media layer (display orientation applied).
    视频缩略图缓存服务();
    explicit 视频缩略图缓存服务(生成函数 generate);
    // Finishes the requests already asked for.
    ~视频缩略图缓存服务();
    视频缩略图缓存服务(const 视频缩略图缓存服务&) = delete;
    视频缩略图缓存服务& operator=(const 视频缩略图缓存服务&) = delete;

    // The key of a request; none for a negative (other than -0), infinite or
    // NaN time, or a size or time outside what a 64-bit count holds.
    static std::optional<缓存键> 键(const std::filesystem::path& file, double seconds, double maxWidth,
                                    double maxHeight);

    // From the cache, or made and cached; none when the time is invalid or
    // the picture cannot be made (nothing is remembered, so a later request
    // tries again).
    std::future<std::optional<cv::Mat>> 缩略图(const std::filesystem::path& file, double seconds, double maxWidth,
                                               double maxHeight);
    // The same, answered on the main thread unless `context` is gone by then.
    void 缩略图(const std::filesystem::path& file, double seconds, double maxWidth, double maxHeight,
                QObject* context, std::function<void(std::optional<cv::Mat>)> done);
    // Cache only: every picture in the order of the times, or none when one
    // is missing or a time is invalid. An empty list answers an empty list.
    std::future<std::optional<std::vector<cv::Mat>>> 已缓存缩略图(const std::filesystem::path& file,
                                                                  const std::vector<double>& times,
                                                                  double maxWidth, double maxHeight);
    std::future<void> 清空缓存();
    std::future<void> 移除文件缓存(const std::set<std::filesystem::path>& files);
    std::future<size_t> 缓存数量();

    // Sampling times of a thumbnail row: the middle of each of `count` equal
    // slices; empty for count <= 0 or a duration that is not positive and finite.
    static std::vector<double> 采样时间(int count, double duration);

private:
    std::optional<cv::Mat> 执行缩略图(const std::filesystem::path& file, double seconds, double maxWidth,
                                      double maxHeight);

    生成函数 generate_;
    std::map<缓存键, cv::Mat> 缓存_;  // touched only on the executor's thread
    SerialExecutor 执行器_;           // last: destroyed first, so queued work finishes while the cache exists
};

}  // namespace velmora
