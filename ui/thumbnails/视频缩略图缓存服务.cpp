/*
 * Serves video thumbnails from a memory cache limited by total bytes and has missing ones decoded
 * on a fixed set of worker threads. A request is turned into a key and looked up on the calling
 * thread; a hit is answered without decoding, while a miss joins one shared queue. The worker
 * looks again, decodes and stores the picture. The map, the usage list, the byte count and the
 * queue are shared between threads and guarded by one mutex, which is not held during decoding.
 */
#include "ui/thumbnails/视频缩略图缓存服务.h"

#include <cmath>

#include <QObject>
#include <QPointer>

#include "platform/async_task.h"
#include "platform/core/media_time.h"
#include "platform/media/thumbnail.h"

namespace velmora {

namespace {

// Rounds to a whole number, so 2.5 gives 3. Infinity, NaN and values from 9.2e18 up in size are
// refused, as the cast to int64_t is undefined beyond about 9.22e18.
std::optional<int64_t> roundedCount(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double r = std::round(v);  // halves away from zero
    if (r >= 9.2e18 || r <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(r);
}

// Normalises the path by its text alone, so a/./b and a/b share a key. The disk is not consulted,
// and links are not resolved.
std::string urlKey(const std::filesystem::path& file) { return file.lexically_normal().string(); }

// The negated test also catches NaN, which gives 0 like zero and negative sizes. Large values stop
// at 1000000, which keeps the conversion to int in range.
int sizeForGenerator(double v) {
    if (!(v > 0)) return 0;
    return v >= 1e6 ? 1000000 : static_cast<int>(std::lround(v));
}

// Counts pixel data: a 160 x 90 picture with three 8-bit channels is 43200 bytes.
size_t bytesOf(const cv::Mat& m) { return m.total() * m.elemSize(); }

}  // namespace

视频缩略图缓存服务::视频缩略图缓存服务()
    : 视频缩略图缓存服务([](const std::filesystem::path& file, double seconds, double w, double h,
                            const CancelToken& cancel) {
          // Strip and card pictures may come from the key frame at or before
          // their time, which decodes one picture instead of a whole run.
          return makeThumbnail(file, MediaTime::fromSeconds(seconds, 600), sizeForGenerator(w), sizeForGenerator(h),
                               cancel, ThumbnailFrame::keyFrameAtOrBefore);
      }) {}

视频缩略图缓存服务::视频缩略图缓存服务(生成函数 generate, size_t 字节上限)
    : generate_(std::move(generate)), 字节上限_(字节上限) {
    for (int i = 0; i < 解码线程数; ++i) 执行器_[i] = std::make_unique<SerialExecutor>("thumbnails");
}

// Cancelling first lets running decodes stop early. The executors are then released here, ahead of
// the queue, cache and mutex that their work uses.
视频缩略图缓存服务::~视频缩略图缓存服务() {
    停止_.cancel();
    for (auto& e : 执行器_) e.reset();
}

// Rounds time to milliseconds and sizes to whole units, so nearly equal requests share a picture:
// 1.2344 s at 160.4 x 90 becomes 1234, 160, 90. Sizes below 1 are raised to 1. A negative or
// non-finite time, or a size that cannot be rounded, gives no key, and so no picture.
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

// The caller must hold the mutex, since even a lookup changes the usage order. splice moves the
// entry to the front without invalidating the iterator stored in the map. The returned cv::Mat
// shares its pixels with the cached one, so callers should not draw into it.
std::optional<cv::Mat> 视频缩略图缓存服务::查找(const 缓存键& k) {
    auto it = 缓存_.find(k);
    if (it == 缓存_.end()) return std::nullopt;
    使用顺序_.splice(使用顺序_.begin(), 使用顺序_, it->second.位置);
    return it->second.图像;
}

void 视频缩略图缓存服务::存入(const 缓存键& k, const cv::Mat& picture) {
    const std::lock_guard lock(mutex_);
    if (缓存_.count(k)) return;  // made meanwhile by the other thread
    // Has to come before the map insert, because the entry keeps an iterator to this list node.
    使用顺序_.push_front(k);
    缓存_.emplace(k, 条目{picture, 使用顺序_.begin()});
    字节数_ += bytesOf(picture);
    // The newest picture always stays, even one larger than the whole bound.
    while (字节数_ > 字节上限_ && 使用顺序_.size() > 1) {
        // The back of the list is the picture unused for longest. With a bound of 100 and 60
        // (oldest) and 30 held, adding 50 gives 140; dropping the 60 leaves 80 and the loop ends.
        auto old = 缓存_.find(使用顺序_.back());
        字节数_ -= bytesOf(old->second.图像);
        缓存_.erase(old);
        使用顺序_.pop_back();
    }
}

// Runs on a worker thread. Bad input, cancellation, an empty picture and an exception from the
// generator all come back as no value, so the caller needs no error handling of its own.
std::optional<cv::Mat> 视频缩略图缓存服务::生成(const std::filesystem::path& file, double seconds, double maxWidth,
                                               double maxHeight, const CancelToken& cancel) {
    const auto k = 键(file, seconds, maxWidth, maxHeight);
    if (!k) return std::nullopt;
    {
        const std::lock_guard lock(mutex_);
        // Looks again because another job may have made the same picture while this one waited in
        // the queue.
        if (auto hit = 查找(*k)) return hit;
    }
    // Stops with the request's token and with the service.
    CancelToken stop = 停止_.child();
    const auto follow = cancel.onCancel([stop]() mutable { stop.cancel(); });
    if (stop.isCancelled()) return std::nullopt;
    try {
        cv::Mat picture = generate_(file, seconds < 0 ? 0.0 : seconds, maxWidth, maxHeight, stop);
        // Checked again after decoding, so the result of a cancelled request is not cached.
        if (picture.empty() || stop.isCancelled()) return std::nullopt;
        存入(*k, picture);
        return picture;
    } catch (...) {
        return std::nullopt;
    }
}

// Adds one job and submits one token for it, giving the tokens to the threads in turn.
void 视频缩略图缓存服务::排队(作业 job) {
    unsigned which = 0;
    {
        const std::lock_guard lock(mutex_);
        待办_.push_back(std::move(job));
        which = 下一个执行器_++ % 解码线程数;
    }
    // Each token takes the oldest waiting request, so a request runs on
    // whichever thread comes free first.
    执行器_[which]->submit([this] {
        作业 next;
        {
            const std::lock_guard lock(mutex_);
            // Copes with a token that finds the queue already empty.
            if (待办_.empty()) return;
            next = std::move(待办_.front());
            待办_.pop_front();
        }
        // Runs outside the lock, so other threads can queue and look up during a decode.
        next();
    });
}

std::future<std::optional<cv::Mat>> 视频缩略图缓存服务::缩略图(const std::filesystem::path& file, double seconds,
                                                             double maxWidth, double maxHeight, CancelToken cancel) {
    // Shared with the queued job, which keeps the promise alive after this function has returned.
    auto promise = std::make_shared<std::promise<std::optional<cv::Mat>>>();
    auto result = promise->get_future();
    const auto k = 键(file, seconds, maxWidth, maxHeight);
    std::optional<cv::Mat> hit;
    if (k) {
        const std::lock_guard lock(mutex_);
        hit = 查找(*k);
    }
    if (!k || hit || cancel.isCancelled()) {
        // Cancellation wins over a hit; a request without a valid key also resolves to no value.
        promise->set_value(cancel.isCancelled() ? std::nullopt : hit);
        return result;
    }
    排队([this, promise, file, seconds, maxWidth, maxHeight, cancel] {
        promise->set_value(生成(file, seconds, maxWidth, maxHeight, cancel));
    });
    return result;
}

// Callback form of the request. The token is checked before posting to the main thread and again
// just before the call, so a cancelled request gets no callback at all, while a failed one gets an
// empty result.
void 视频缩略图缓存服务::缩略图(const std::filesystem::path& file, double seconds, double maxWidth, double maxHeight,
                               QObject* context, std::function<void(std::optional<cv::Mat>)> done,
                               CancelToken cancel) {
    QPointer<QObject> guard(context);
    auto deliver = [guard, cancel, done = std::move(done)](std::optional<cv::Mat> result) mutable {
        if (cancel.isCancelled()) return;
        deliverOnMainThread(guard, [cancel, result = std::move(result), done = std::move(done)]() mutable {
            if (!cancel.isCancelled()) done(std::move(result));
        });
    };
    const auto k = 键(file, seconds, maxWidth, maxHeight);
    std::optional<cv::Mat> hit;
    if (k) {
        const std::lock_guard lock(mutex_);
        hit = 查找(*k);
    }
    if (!k || hit) {
        deliver(std::move(hit));  // still answered in a later turn, like a made picture
        return;
    }
    排队([this, file, seconds, maxWidth, maxHeight, cancel, deliver = std::move(deliver)]() mutable {
        deliver(生成(file, seconds, maxWidth, maxHeight, cancel));
    });
}

// All or nothing: one invalid time or one missing picture gives no value, and nothing is decoded.
// Pictures found before the miss still count as recently used. An empty list of times gives an
// empty result.
std::optional<std::vector<cv::Mat>> 视频缩略图缓存服务::已缓存缩略图(const std::filesystem::path& file,
                                                                  const std::vector<double>& times, double maxWidth,
                                                                  double maxHeight) {
    std::vector<缓存键> keys;
    for (double t : times) {
        auto k = 键(file, t, maxWidth, maxHeight);
        if (!k) return std::nullopt;
        keys.push_back(std::move(*k));
    }
    const std::lock_guard lock(mutex_);
    std::vector<cv::Mat> out;
    for (const auto& k : keys) {
        auto hit = 查找(k);
        if (!hit) return std::nullopt;
        out.push_back(std::move(*hit));
    }
    return out;
}

// Empties map, list and byte count together, as they must agree. A decode already running still
// stores its picture afterwards.
void 视频缩略图缓存服务::清空缓存() {
    const std::lock_guard lock(mutex_);
    缓存_.clear();
    使用顺序_.clear();
    字节数_ = 0;
}

void 视频缩略图缓存服务::移除文件缓存(const std::set<std::filesystem::path>& files) {
    if (files.empty()) return;
    std::set<std::string> urls;
    // Uses the same normalisation as the cache keys; otherwise the paths would not match.
    for (const auto& f : files) urls.insert(urlKey(f));
    const std::lock_guard lock(mutex_);
    for (auto it = 缓存_.begin(); it != 缓存_.end();) {
        if (urls.count(it->first.文件URL)) {
            字节数_ -= bytesOf(it->second.图像);
            使用顺序_.erase(it->second.位置);
            it = 缓存_.erase(it);
        } else {
            ++it;
        }
    }
}

size_t 视频缩略图缓存服务::缓存数量() const {
    const std::lock_guard lock(mutex_);
    return 缓存_.size();
}

size_t 视频缩略图缓存服务::缓存字节数() const {
    const std::lock_guard lock(mutex_);
    return 字节数_;
}

// Takes the middle of each of count equal parts, so the very start and end are avoided: 4 samples
// of 8 s fall at 1, 3, 5 and 7.
std::vector<double> 视频缩略图缓存服务::采样时间(int count, double duration) {
    if (count <= 0 || !std::isfinite(duration) || duration <= 0) return {};
    std::vector<double> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) out.push_back(duration * (i + 0.5) / count);
    return out;
}

}  // namespace velmora
