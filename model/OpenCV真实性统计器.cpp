/*
 * Counts, under one lock, what each tracking direction did, and builds snapshots from those counts
 * on request. A new request clears the counters, so it has to be recorded before the frames it
 * covers. The backend actually used is not stored but derived from the counters each time a
 * snapshot is taken.
 */
#include "model/OpenCV真实性统计器.h"

#include <algorithm>

#include "platform/core/json.h"

namespace velmora {

void OpenCV真实性统计器::记录请求(跟踪算法后端 请求后端, std::string OpenCV版本, bool OpenCV核心已初始化) {
    std::lock_guard lock(锁_);
    请求后端_ = 请求后端;
    OpenCV版本_ = std::move(OpenCV版本);
    OpenCV核心已初始化_ = OpenCV核心已初始化;
    方向值_.clear();
}

void OpenCV真实性统计器::记录帧(跟踪方向来源 方向, bool 成功) {
    std::lock_guard lock(锁_);
    auto& d = 方向值_[方向];
    ++d.cpp处理帧调用次数;
    ++d.OpenCV处理帧数;
    if (成功) ++d.OpenCV成功处理帧数;
}

void OpenCV真实性统计器::记录特征检测(跟踪方向来源 方向, bool 成功) {
    std::lock_guard lock(锁_);
    auto& d = 方向值_[方向];
    ++d.OpenCV特征检测次数;
    if (成功) ++d.OpenCV特征检测成功次数;
}

void OpenCV真实性统计器::记录回退(跟踪方向来源 方向, std::string 原因, std::optional<int64_t> 帧编号,
                                 std::optional<double> 视频时间) {
    if (原因.empty()) 原因 = "未提供回退原因";
    {
        std::lock_guard lock(锁_);
        auto& d = 方向值_[方向];
        ++d.Builtin回退帧数;
        // The size test comes first, so a full list is not searched. The counter above still rises
        // for a repeated or dropped reason.
        if (d.回退原因.size() < 最多回退原因数 &&
            std::find(d.回退原因.begin(), d.回退原因.end(), 原因) == d.回退原因.end())
            d.回退原因.push_back(原因);
    }
    // Called outside the lock, so a callback that asks this object for a snapshot does not
    // deadlock on the non-recursive mutex.
    if (报告_) 报告_(方向, 原因, 帧编号, 视频时间);
}

OpenCV方向真实性快照 OpenCV真实性统计器::snapshotLocked(跟踪方向来源 方向) const {
    OpenCV方向真实性快照 s;
    s.方向 = 方向;
    s.请求后端 = 请求后端_;
    s.OpenCV版本 = OpenCV版本_;
    s.OpenCV核心已初始化 = OpenCV核心已初始化_;
    // A lookup with find adds no entry; a direction without records keeps zero counts and reads as
    // 未知.
    auto it = 方向值_.find(方向);
    if (it != 方向值_.end()) {
        const auto& d = it->second;
        s.cpp处理帧调用次数 = d.cpp处理帧调用次数;
        s.OpenCV处理帧数 = d.OpenCV处理帧数;
        s.OpenCV成功处理帧数 = d.OpenCV成功处理帧数;
        s.OpenCV特征检测次数 = d.OpenCV特征检测次数;
        s.OpenCV特征检测成功次数 = d.OpenCV特征检测成功次数;
        s.Builtin回退帧数 = d.Builtin回退帧数;
        s.回退原因 = d.回退原因;
    }
    const bool opencv = s.OpenCV处理帧数 >= 1;
    const bool fallback = s.Builtin回退帧数 >= 1;
    // Judged by attempts, not successes: 3 failed OpenCV frames and 1 fallback give 混合.
    s.实际后端 = opencv && fallback ? 跟踪算法后端::混合
                 : opencv            ? 跟踪算法后端::openCV
                 : fallback          ? 跟踪算法后端::builtinFallback
                                     : 跟踪算法后端::未知;
    return s;
}

OpenCV方向真实性快照 OpenCV真实性统计器::方向快照(跟踪方向来源 方向) const {
    std::lock_guard lock(锁_);
    return snapshotLocked(方向);
}

std::vector<OpenCV方向真实性快照> OpenCV真实性统计器::全部快照() const {
    std::lock_guard lock(锁_);
    return {snapshotLocked(跟踪方向来源::initialization), snapshotLocked(跟踪方向来源::forward),
            snapshotLocked(跟踪方向来源::backward)};
}

}  // namespace velmora
