// The interval-midpoint seek and the index of the source's frame times.

#include <algorithm>
#include <cmath>

#include <QThreadPool>

#include "platform/main_thread.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora {

// Lets automatic midpoint seeks act again; the new generation drops one still queued or waiting
// for the index.
void 播放器状态::重置中点定位() {
    中点跳转状态_.用户已手动定位 = false;
    ++目标区间中点定位代_;
}

void 播放器状态::标记手动定位() {
    中点跳转状态_.用户已手动定位 = true;
    ++目标区间中点定位代_;
}

// Runs only for the current material in target mode, with a known length and no manual seek marked
// since the last reset. The seek waits for the frame index and goes through 按策略定位, so the preview
// policy still limits it.
void 播放器状态::定位到目标区间中点(const 素材模型& 素材, double 开始, double 结束) {
    if (素材.稳定模式 != 稳定模式::target) return;
    if (!当前素材ID_ || *当前素材ID_ != 素材.id) return;
    if (中点跳转状态_.用户已手动定位) return;
    const std::optional<double> length = 片长(素材.时长, 总时长_);
    if (!length) return;
    const auto d = 素材时间线::由(起点_, length);
    if (!d) return;
    const uint64_t g = ++目标区间中点定位代_;
    // The task: once the index is there, and only while nothing newer was asked.
    runOnMainThread(&上下文_, [this, 素材, g, 开始, 结束, d] {
        if (g != 目标区间中点定位代_) return;
        获取源PTS索引(素材.文件URL, [this, 素材, g, 开始, 结束, d](const std::vector<double>& idx) {
            // Checked again because the scan may finish after a newer request or a manual seek has
            // advanced the generation.
            if (g != 目标区间中点定位代_) return;
            if (当前素材ID_ != 素材.id) return;
            const auto t = 目标区间中点定位计算器::定位时间(素材.稳定模式, true, 中点跳转状态_.用户已手动定位,
                                                       目标跟踪时间范围{开始, 结束}, 素材.帧率, *d, idx);
            if (!t) return;
            按策略定位(true, *t);
        });
    });
}

// Calls back at once from the cached index, else joins a running scan of the same file or starts
// one that replaces the previous scan.
void 播放器状态::获取源PTS索引(const std::filesystem::path& 文件,
                               std::function<void(const std::vector<double>&)> 完成) {
    if (源PTS索引URL_ == 文件 && 源PTS索引秒_) {
        完成(*源PTS索引秒_);
        return;
    }
    if (源PTS读取URL_ == 文件 && 源PTS读取中_) {
        源PTS等待_[源PTS读取代_].push_back(std::move(完成));   // the running scan is shared
        return;
    }

    const uint64_t g = ++源PTS读取代_;
    源PTS等待_[g].push_back(std::move(完成));
    源PTS读取取消_.cancel();
    源PTS读取取消_ = CancelToken::create();
    源PTS读取URL_ = 文件;
    源PTS读取中_ = true;
    auto scan = 依赖_.扫描源PTS;
    std::weak_ptr<int> alive = 存活_;
    const CancelToken cancel = 源PTS读取取消_;
    QThreadPool::globalInstance()->start([this, alive, scan, cancel, 文件, g] {
        std::vector<MediaTime> times = scan(文件, cancel);
        回到主线程(alive, [this, times = std::move(times), 文件, g]() mutable {
            std::vector<MediaTime> sorted;
            for (const MediaTime& t : times)
                if (t.isNumeric() && std::isfinite(t.seconds())) sorted.push_back(t);
            std::sort(sorted.begin(), sorted.end());
            // Order and uniqueness serve the binary searches in 定位目标时间 and 执行帧步: times 2, 1, 1
            // become 1, 2.
            sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
            std::vector<double> seconds;
            for (const MediaTime& t : sorted) seconds.push_back(t.seconds());
            auto node = 源PTS等待_.extract(g);
            if (g == 源PTS读取代_ && 源PTS读取URL_ == 文件) {
                源PTS读取中_ = false;
                // An empty result is handed on but not cached, so a later request scans again.
                if (!seconds.empty()) {
                    源PTS索引URL_ = 文件;
                    源PTS索引_ = std::move(sorted);
                    // Copied, not moved, since the waiters below still receive it.
                    源PTS索引秒_ = seconds;
                }
            }
            // A stale scan's answer still reaches those who waited for it; it is just not kept.
            if (node.empty()) return;
            for (auto& fn : node.mapped())
                if (fn) fn(seconds);
        });
    });
}

void 播放器状态::取消中点定位与PTS读取() {
    ++目标区间中点定位代_;
    中点跳转状态_.用户已手动定位 = false;
    ++源PTS读取代_;
    源PTS读取取消_.cancel();
    源PTS读取中_ = false;
    源PTS等待_.clear();
    // Pending steps must go with the dropped waiters: 逐帧移动 requests a scan only for the first
    // entry, so a leftover would block later steps.
    待执行帧步_.clear();
    源PTS读取URL_.reset();
    源PTS索引URL_.reset();
    源PTS索引_.reset();
    源PTS索引秒_.reset();
}

}  // namespace velmora
