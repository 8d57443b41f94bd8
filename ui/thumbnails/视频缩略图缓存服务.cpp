#include "ui/thumbnails/视频缩略图缓存服务.h"

#include <cmath>

#include <QObject>
#include <QPointer>

#include "platform/async_task.h"
#include "platform/core/media_time.h"
#include "platform/media/thumbnail.h"

namespace velmora {

namespace {

std::optional<int64_t> roundedCount(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double r = std::round(v);  // halves away from zero
    if (r >= 9.2e18 || r <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(r);
}

std::string urlKey(const std::filesystem::path& file) { return file.lexically_normal().string(); }

int sizeForGenerator(double v) {
    if (!(v > 0)) return 0;
    return v >= 1e6 ? 1000000 : static_cast<int>(std::lround(v));
}

}  // namespace

视频缩略图缓存服务::视频缩略图缓存服务()
    : 视频缩略图缓存服务([](const std::filesystem::path& file, double seconds, double w, double h) {
          return makeThumbnail(file, MediaTime::fromSeconds(seconds, 600), sizeForGenerator(w), sizeForGenerator(h));
      }) {}

视频缩略图缓存服务::视频缩略图缓存服务(生成函数 generate)
    : generate_(std::move(generate)), 执行器_("thumbnails") {}

视频缩略图缓存服务::~视频缩略图缓存服务() = default;

std::optional<视频缩略图缓存服务::缓存键> 视频缩略图缓存服务::键(const std::filesystem::path& file, double seconds,
                                                              double maxWidth, double maxHeight) {
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;  // -0.0 < 0 is false: accepted
    const auto ms = roundedCount(seconds * 1000.0);
    const auto w = roundedCount(maxWidth);
    const auto h = roundedCount(maxHeight);
    if (!ms || !w || !h) return std::nullopt;
    缓存键 k;
    k.文件URL = urlKey(file);
    k.时间毫秒 = *ms == 0 ? 0 : *ms;
    k.最大宽度 = std::max<int64_t>(1, *w);
    k.最大高度 = std::max<int64_t>(1, *h);
    return k;
}

std::optional<cv::Mat> 视频缩略图缓存服务::执行缩略图(const std::filesystem::path& file, double seconds,
                                                   double maxWidth, double maxHeight) {
    const auto k = 键(file, seconds, maxWidth, maxHeight);
    if (!k) return std::nullopt;
    if (auto it = 缓存_.find(*k); it != 缓存_.end()) return it->second;
    try {
        cv::Mat picture = generate_(file, seconds < 0 ? 0.0 : seconds, maxWidth, maxHeight);
        if (picture.empty()) return std::nullopt;
        缓存_.emplace(*k, picture);
        return picture;
    } catch (...) {
        return std::nullopt;
    }
}

std::future<std::optional<cv::Mat>> 视频缩略图缓存服务::缩略图(const std::filesystem::path& file, double seconds,
                                                             double maxWidth, double maxHeight) {
    return 执行器_.submit([this, file, seconds, maxWidth, maxHeight] {
        return 执行缩略图(file, seconds, maxWidth, maxHeight);
    });
}

void 视频缩略图缓存服务::缩略图(const std::filesystem::path& file, double seconds, double maxWidth, double maxHeight,
                               QObject* context, std::function<void(std::optional<cv::Mat>)> done) {
    QPointer<QObject> guard(context);
    执行器_.submit([this, guard, file, seconds, maxWidth, maxHeight, done = std::move(done)]() mutable {
        auto result = 执行缩略图(file, seconds, maxWidth, maxHeight);
        deliverOnMainThread(guard, [result = std::move(result), done = std::move(done)]() mutable {
            done(std::move(result));
        });
    });
}

std::future<std::optional<std::vector<cv::Mat>>> 视频缩略图缓存服务::已缓存缩略图(
    const std::filesystem::path& file, const std::vector<double>& times, double maxWidth, double maxHeight) {
    return 执行器_.submit([this, file, times, maxWidth, maxHeight]() -> std::optional<std::vector<cv::Mat>> {
        std::vector<缓存键> keys;
        for (double t : times) {
            auto k = 键(file, t, maxWidth, maxHeight);
            if (!k) return std::nullopt;
            keys.push_back(*k);
        }
        std::vector<cv::Mat> out;
        for (const auto& k : keys) {
            auto it = 缓存_.find(k);
            if (it == 缓存_.end()) return std::nullopt;
            out.push_back(it->second);
        }
        return out;
    });
}

std::future<void> 视频缩略图缓存服务::清空缓存() {
    return 执行器_.submit([this] { 缓存_.clear(); });
}

std::future<void> 视频缩略图缓存服务::移除文件缓存(const std::set<std::filesystem::path>& files) {
    std::set<std::string> urls;
    for (const auto& f : files) urls.insert(urlKey(f));
    return 执行器_.submit([this, urls = std::move(urls)] {
        if (urls.empty()) return;
        std::erase_if(缓存_, [&](const auto& entry) { return urls.count(entry.first.文件URL) > 0; });
    });
}

std::future<size_t> 视频缩略图缓存服务::缓存数量() {
    return 执行器_.submit([this] { return 缓存_.size(); });
}

std::vector<double> 视频缩略图缓存服务::采样时间(int count, double duration) {
    if (count <= 0 || !std::isfinite(duration) || duration <= 0) return {};
    std::vector<double> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) out.push_back(duration * (i + 0.5) / count);
    return out;
}

}  // namespace velmora
