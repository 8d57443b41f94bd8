/*
 * Logs the steps of a material switch and measures the delay from request to installed player.
 * 记录切换请求 stores a start time per material in one process-wide table, and 记录播放器已安装 takes it out
 * again to compute the delay. The other steps just log the wall time. A single mutex guards the
 * table, and log lines are written after it is released.
 */
#include "media/媒体切换诊断日志.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "media/number_text.h"
#include "platform/log.h"

namespace velmora {

namespace {

const QLoggingCategory& logMediaSwitch() { return logCategory("media-switch"); }

// Elapsed times come from the monotonic clock, so that a wall-clock change
// between the click and the installation cannot show a negative or
// inflated delay; the sequence number orders requests made within one tick.
struct Request {
    std::chrono::steady_clock::time_point time;
    uint64_t sequence = 0;
};

struct RequestTable {
    std::mutex lock;
    std::map<Uuid, Request> requests;
    uint64_t nextSequence = 0;
};

// Built on first use, which C++ makes safe between threads; users must hold its lock while
// touching the other fields.
RequestTable& table() {
    static RequestTable instance;
    return instance;
}

// "%f" of the C library, without the user's locale.
std::string secondsText(double seconds) { return source_media::fixedText(seconds, 6); }

// Seconds since 2001-01-01 00:00:00 UTC.
std::string wallTimeText() {
    using namespace std::chrono;
    // Days from 1970-01-01 to 2001-01-01 times seconds per day: 11323 * 86400.
    constexpr seconds kReferenceDate{978307200};
    const duration<double> since = system_clock::now().time_since_epoch() - kReferenceDate;
    return secondsText(since.count());
}

void logStep(const char* step, const Uuid& id, const char* timeKey = "wallTime") {
    logDebug(logMediaSwitch(), "素材切换：%s 素材=%s %s=%s", step, id.text().c_str(), timeKey, wallTimeText().c_str());
}

// The map is ordered by Uuid, so age order needs a sorted copy. Call with the table's lock held.
std::vector<std::pair<Uuid, Request>> byTime(const std::map<Uuid, Request>& requests) {
    std::vector<std::pair<Uuid, Request>> sorted(requests.begin(), requests.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second.time != b.second.time ? a.second.time < b.second.time : a.second.sequence < b.second.sequence;
    });
    return sorted;
}

}  // namespace

// A click already counts as a request; calling 记录切换请求 for the same material afterwards restarts
// its measurement.
void 媒体切换诊断日志::记录点击(const Uuid& 素材ID) {
    logStep("clickReceived", 素材ID, "clickWallTime");
    记录切换请求(素材ID);
}

void 媒体切换诊断日志::记录切换请求(const std::optional<Uuid>& 素材ID) {
    if (!素材ID) return;
    {
        RequestTable& t = table();
        std::lock_guard guard(t.lock);
        // A repeated request replaces the old time without growing the table. Clock and sequence
        // are read under the lock, so their orders agree.
        t.requests.insert_or_assign(*素材ID, Request{std::chrono::steady_clock::now(), t.nextSequence++});
        if (t.requests.size() > kMaxRequests) {
            const auto sorted = byTime(t.requests);
            t.requests.clear();
            // With 33 entries the loop starts at index 17 and keeps 17 to 32, including the
            // request just added. The subtraction cannot wrap, as the size exceeds kMaxRequests
            // here.
            for (size_t i = sorted.size() - kRequestsAfterPruning; i < sorted.size(); ++i)
                t.requests.insert(sorted[i]);
        }
    }
    logDebug(logMediaSwitch(), "素材切换请求：素材=%s", 素材ID->text().c_str());
}

void 媒体切换诊断日志::记录选中素材ID(const Uuid& 素材ID) { logStep("selectedMediaIDSet", 素材ID); }

void 媒体切换诊断日志::记录选择界面已渲染(const Uuid& 素材ID) { logStep("selectionUIRendered", 素材ID); }

void 媒体切换诊断日志::记录播放器开始加载(const Uuid& 素材ID) { logStep("playerLoadStarted", 素材ID); }

void 媒体切换诊断日志::记录播放器已安装(const Uuid& 素材ID) {
    double elapsed = 0;
    {
        RequestTable& t = table();
        std::lock_guard guard(t.lock);
        if (auto it = t.requests.find(素材ID); it != t.requests.end()) {
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second.time).count();
            // Taken out so that a second installation without a new request logs 0 rather than an
            // old delay; a pruned request also gives 0.
            t.requests.erase(it);
        }
    }
    logInfo(logMediaSwitch(), "素材切换：播放器已安装 素材=%s 请求到安装=%ss", 素材ID.text().c_str(),
            secondsText(elapsed).c_str());
}

void 媒体切换诊断日志::记录首帧就绪(const Uuid& 素材ID) { logStep("firstFrameReady", 素材ID); }

std::vector<Uuid> 媒体切换诊断日志::请求表素材() {
    RequestTable& t = table();
    std::lock_guard guard(t.lock);
    std::vector<Uuid> ids;
    for (const auto& [id, request] : byTime(t.requests)) ids.push_back(id);
    return ids;
}

void 媒体切换诊断日志::清空请求表() {
    RequestTable& t = table();
    std::lock_guard guard(t.lock);
    t.requests.clear();
}

}  // namespace velmora
