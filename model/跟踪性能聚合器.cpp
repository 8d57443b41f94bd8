/*
 * Collects stage and frame timings of a run under one lock and hands them out as a snapshot that
 * can be stored as JSON. Samples are kept as counts, sums and maxima, and averages are worked out
 * only when a snapshot is taken. A short window of recent frame totals decides which frames count
 * as slow. A reset must come first for the elapsed time to be measured.
 */
#include "model/跟踪性能聚合器.h"

#include <algorithm>
#include <vector>

namespace velmora {

namespace {
// Without this, a single NaN would spoil a running sum until the next reset.
double nonNegative(double v) { return v >= 0 ? v : 0; }
}  // namespace

void 跟踪性能聚合器::重置(跟踪算法后端 实际后端, std::optional<跟踪算法后端> 请求后端) {
    std::lock_guard lock(锁_);
    阶段值_.clear();
    最近帧耗时_.clear();
    帧数_ = 0;
    帧总耗时_ = 0;
    慢帧数_ = 0;
    最大帧耗时_ = 0;
    首结果耗时_.reset();
    回退原因_.reset();
    开始时间_ = std::chrono::steady_clock::now();
    实际后端_ = 实际后端;
    请求后端_ = 请求后端.value_or(实际后端);
}

void 跟踪性能聚合器::记录首结果耗时(double 秒) {
    std::lock_guard lock(锁_);
    // A stored 0 also occupies the slot, so a later call cannot replace it.
    if (!首结果耗时_) 首结果耗时_ = nonNegative(秒);
}

void 跟踪性能聚合器::设置实际后端(跟踪算法后端 后端, std::optional<std::string> 原因) {
    std::lock_guard lock(锁_);
    实际后端_ = 后端;
    // A given reason replaces the held one. Without one, a return to the requested backend or to
    // 未知 clears it, and any other backend gets a generated text only if none is held, so an
    // earlier explicit reason survives.
    if (原因) {
        回退原因_ = std::move(原因);
    } else if (后端 == 跟踪算法后端::未知 || 后端 == 请求后端_) {
        回退原因_.reset();
    } else if (!回退原因_) {
        回退原因_ = "请求后端为 " + std::string(enumRawValue(请求后端_)) + "，实际使用 " +
                    std::string(enumRawValue(后端));
    }
}

// The caller must already hold 锁_, which is not recursive. The first sample of a stage creates its
// entry.
void 跟踪性能聚合器::addSampleLocked(跟踪性能阶段 stage, double seconds) {
    const double v = nonNegative(seconds);
    auto& acc = 阶段值_[stage];
    acc.样本数 += 1;
    acc.总耗时 += v;
    acc.最大耗时 = std::max(acc.最大耗时, v);
}

void 跟踪性能聚合器::记录阶段耗时(跟踪性能阶段 阶段, double 秒) {
    std::lock_guard lock(锁_);
    addSampleLocked(阶段, 秒);
}

bool 跟踪性能聚合器::记录帧(const 跟踪帧耗时统计& t) {
    std::lock_guard lock(锁_);
    // The frame total is the measured one, not the sum of the stages. Stages at 0 still count as
    // samples and lower their average.
    const double total = nonNegative(t.总耗时);
    addSampleLocked(跟踪性能阶段::解码, t.解码耗时);
    addSampleLocked(跟踪性能阶段::工作图像, t.工作图像耗时);
    addSampleLocked(跟踪性能阶段::特征点, t.特征点耗时);
    addSampleLocked(跟踪性能阶段::OpenCV, t.OpenCV耗时);
    addSampleLocked(跟踪性能阶段::金字塔, t.金字塔耗时);
    addSampleLocked(跟踪性能阶段::光流, t.光流耗时);
    addSampleLocked(跟踪性能阶段::前后向, t.前后向耗时);
    addSampleLocked(跟踪性能阶段::RANSAC, t.RANSAC耗时);
    addSampleLocked(跟踪性能阶段::模板, t.模板耗时);
    addSampleLocked(跟踪性能阶段::质量, t.质量耗时);

    double threshold = 慢帧最低阈值;
    if (!最近帧耗时_.empty()) {
        // Sorts a copy because the window must keep arrival order for eviction. Recent totals of
        // 0.010, 0.012, 0.011, 0.030 and 0.010 have median 0.011, so the threshold is 0.033; a
        // median of 0.005 would give 0.015 and the floor of 0.02 applies.
        std::vector<double> sorted(最近帧耗时_.begin(), 最近帧耗时_.end());
        std::sort(sorted.begin(), sorted.end());
        threshold = std::max(慢帧最低阈值, 3 * sorted[sorted.size() / 2]);
    }
    // The current frame is not in the window yet, so it cannot raise its own threshold, and the
    // sixth frame after a reset is the first that can be slow.
    const bool slow = total > threshold && 最近帧耗时_.size() >= 5;
    if (slow) ++慢帧数_;

    ++帧数_;
    帧总耗时_ += total;
    // Slow frames enter the window too, so a lasting slowdown raises the median and stops being
    // reported.
    最近帧耗时_.push_back(total);
    while (最近帧耗时_.size() > 最近帧窗口) 最近帧耗时_.pop_front();
    最大帧耗时_ = std::max(最大帧耗时_, total);
    return slow;
}

跟踪性能聚合快照 跟踪性能聚合器::快照() const {
    std::lock_guard lock(锁_);
    跟踪性能聚合快照 s;
    s.帧数 = 帧数_;
    s.慢帧数 = 慢帧数_;
    s.最大帧耗时 = 最大帧耗时_;
    s.平均帧耗时 = 帧数_ < 1 ? 0 : 帧总耗时_ / static_cast<double>(帧数_);
    for (const auto& [stage, acc] : 阶段值_)
        s.阶段[stage] = {acc.样本数, acc.样本数 < 1 ? 0 : acc.总耗时 / static_cast<double>(acc.样本数), acc.最大耗时,
                         acc.总耗时};
    s.首结果耗时 = 首结果耗时_;
    // The clock keeps running, so two snapshots without new samples between them can still differ
    // here.
    if (开始时间_)
        s.总耗时 = std::chrono::duration<double>(std::chrono::steady_clock::now() - *开始时间_).count();
    s.请求后端 = 请求后端_;
    s.实际后端 = 实际后端_;
    s.回退原因 = 回退原因_;
    return s;
}

Json JsonCodec<跟踪性能聚合快照>::encode(const 跟踪性能聚合快照& v) {
    Json j = Json::object();
    putField(j, "帧数", v.帧数);
    putField(j, "慢帧数", v.慢帧数);
    putField(j, "最大帧耗时", v.最大帧耗时);
    putField(j, "平均帧耗时", v.平均帧耗时);
    // Two stages give four elements: stage, snapshot, stage, snapshot.
    Json stages = Json::array();
    for (const auto& [stage, snapshot] : v.阶段) {
        stages.push_back(toJson(stage));
        stages.push_back(toJson(snapshot));
    }
    j["阶段"] = std::move(stages);
    putField(j, "首结果耗时", v.首结果耗时);
    putField(j, "总耗时", v.总耗时);
    putField(j, "请求后端", v.请求后端);
    putField(j, "实际后端", v.实际后端);
    putField(j, "回退原因", v.回退原因);
    return j;
}

跟踪性能聚合快照 JsonCodec<跟踪性能聚合快照>::decode(const Json& j) {
    跟踪性能聚合快照 v;
    v.帧数 = getField<int64_t>(j, "帧数");
    v.慢帧数 = getField<int64_t>(j, "慢帧数");
    v.最大帧耗时 = getField<double>(j, "最大帧耗时");
    v.平均帧耗时 = getField<double>(j, "平均帧耗时");
    const auto stages = getField<Json>(j, "阶段");
    // An odd length would leave the last stage without a snapshot and make the loop read past the
    // end.
    if (!stages.is_array() || stages.size() % 2 != 0) throw JsonDecodeError("阶段: not a key-value array");
    for (std::size_t i = 0; i < stages.size(); i += 2)
        v.阶段[fromJson<跟踪性能阶段>(stages[i])] = fromJson<跟踪性能阶段快照>(stages[i + 1]);
    v.首结果耗时 = getOptionalField<double>(j, "首结果耗时");
    v.总耗时 = getField<double>(j, "总耗时");
    v.请求后端 = getField<跟踪算法后端>(j, "请求后端");
    v.实际后端 = getField<跟踪算法后端>(j, "实际后端");
    v.回退原因 = getOptionalField<std::string>(j, "回退原因");
    return v;
}

}  // namespace velmora
