/*
 * Times one unit of work as a small state machine, idle to running to finished, over a replaceable
 * clock. Starting stores a clock reading, ending turns the difference from a second reading into a
 * fixed duration, and reports in between can only worsen the outcome. Both setters stay silent
 * when the value is unchanged, so observers hear of real changes only.
 */
#include "pipeline/coordination/当前批次处理计时.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace velmora {

当前批次处理计时::当前批次处理计时(时钟 now) : now_(std::move(now)) {
    if (!now_) {
        // CLOCK_BOOTTIME: monotonic, and still advancing while the machine sleeps.
        const auto read = [] {
            timespec ts{};
            clock_gettime(CLOCK_BOOTTIME, &ts);
            return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
        };
        const double start = read();
        now_ = [read, start] { return read() - start; };
    }
}

double 当前批次处理计时::读数() const { return now_(); }

void 当前批次处理计时::设置终态(结果 r) {
    if (终态_ == r) return;
    终态_ = r;
    notifier_.notify(终态字段);
}

void 当前批次处理计时::设置状态(状态 s) {
    if (状态_ == s) return;
    状态_ = s;
    notifier_.notify(状态字段);
}

void 当前批次处理计时::开始(const Uuid& 批次ID) {
    if (状态_ == 状态::running) return;
    批次ID_ = 批次ID;
    开始秒数_ = 读数();
    固定耗时_ = 0;
    // Resets the outcome before the state changes, so the notification for running never goes out
    // with the last unit's failure still set.
    设置终态(结果::completed);
    设置状态(状态::running);
}

void 当前批次处理计时::记录结果(结果 r, const Uuid& 批次ID) {
    if (!批次ID_ || *批次ID_ != 批次ID || 状态_ != 状态::running) return;
    if (r == 结果::failed) 设置终态(结果::failed);
    else if (r == 结果::cancelled && 终态_ != 结果::failed) 设置终态(结果::cancelled);
}

void 当前批次处理计时::结束(const Uuid& 批次ID, 结果 r) {
    if (!批次ID_ || *批次ID_ != 批次ID || 状态_ != 状态::running) return;
    // Must precede the change to finished, because 记录结果 ignores calls once the state is no longer
    // running.
    记录结果(r, 批次ID);
    const double elapsed = 读数() - 开始秒数_;
    // NaN fails every ordering test, so < 0 alone would let it through.
    固定耗时_ = (std::isnan(elapsed) || elapsed < 0) ? 0 : elapsed;
    设置状态(状态::finished);
}

void 当前批次处理计时::复位() {
    批次ID_.reset();
    开始秒数_ = 0;
    固定耗时_ = 0;
    设置状态(状态::idle);
    设置终态(结果::completed);
}

std::optional<double> 当前批次处理计时::耗时秒数() const {
    switch (状态_) {
    case 状态::idle:
        return std::nullopt;
    case 状态::running: {
        const double elapsed = 读数() - 开始秒数_;
        return (std::isnan(elapsed) || elapsed < 0) ? 0 : elapsed;
    }
    case 状态::finished:
        return 固定耗时_;
    }
    return std::nullopt;
}

std::string 当前批次处理计时::格式化耗时(double 秒) {
    if (!std::isfinite(秒) || 秒 < 0) 秒 = 0;
    // Far beyond any batch; keeps the conversion defined.
    if (秒 > 9.0e15) 秒 = 9.0e15;
    // Rounds down: 3599.9 becomes 3599 and prints "59:59", while 3661 prints "1:01:01".
    const int64_t s = static_cast<int64_t>(std::floor(秒));
    char buf[64];
    if (s < 3600)
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
    return buf;
}

}  // namespace velmora
