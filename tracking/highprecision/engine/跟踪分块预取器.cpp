/*
 * Runs one cancellable chunk read at a time on a serial queue and hands its outcome to the caller
 * that waits for it. A token shared with the queued job ties the steps together: 开始预取 makes it,
 * the job stores an outcome only while that token is unset and still the current one, and 取消 sets
 * and drops it. The future signals just the end of the job; the chunk or the exception travels
 * through 结果_.
 */
#include "tracking/highprecision/engine/跟踪分块预取器.h"

#include <string>

#include "model/跟踪引擎错误.h"
#include "platform/app_identity.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/log/跟踪启动诊断日志.h"

namespace velmora {

int64_t 跟踪分块预取器::最大分块帧数() { return 跟踪帧缓存::最大分块帧数; }

跟踪分块预取器::跟踪分块预取器() : 队列_(std::string(kBundleIdentifier) + ".tracking-prefetch") {}

跟踪分块预取器::~跟踪分块预取器() { 取消(); }

void 跟踪分块预取器::取消() {
    std::lock_guard lock(锁_);
    // Set under the lock: a read checks the token under it before storing,
    // so no outcome of a cancelled read can slip in afterwards.
    if (取消令牌_) 取消令牌_->store(true);
    工作项_.reset();
    取消令牌_.reset();
    结果_.reset();
}

void 跟踪分块预取器::开始预取(const 素材模型& 素材, int64_t 工作分辨率, int64_t 最大帧数, int64_t 预览间隔,
                              是否继续 继续, double 开始时间, double 结束时间, std::optional<double> 焦点时间) {
    取消();
    auto token = std::make_shared<std::atomic<bool>>(false);
    auto job = [this, 素材, 工作分辨率, 最大帧数, 预览间隔, 继续, 开始时间, 结束时间, 焦点时间, token] {
        if (token->load() || (继续 && !继续())) return;
        结果 outcome;
        try {
            outcome.块 = 跟踪帧缓存::读取分块(
                素材, 工作分辨率, 最大帧数, 预览间隔, nullptr,
                [token, 继续](const 视频读取帧&) { return !token->load() && (!继续 || 继续()); }, 开始时间, 结束时间,
                焦点时间);
        } catch (...) {
            outcome.错误 = std::current_exception();
        }
        std::lock_guard lock(锁_);
        if (token->load() || 取消令牌_ != token) return;
        结果_ = std::move(outcome);
    };
    {
        // The token is published before the job is submitted; a job that finished first would not
        // find its token in 取消令牌_ and would drop its outcome.
        std::lock_guard lock(锁_);
        结果_.reset();
        取消令牌_ = token;
    }
    跟踪启动诊断日志::反向分块预取(开始时间, 结束时间, 结束时间 - 开始时间);
    auto future = 队列_.submit(std::move(job)).share();
    std::lock_guard lock(锁_);
    if (取消令牌_ == token) 工作项_ = std::move(future);
}

跟踪帧块 跟踪分块预取器::等待结果() {
    std::shared_future<void> item;
    {
        std::lock_guard lock(锁_);
        if (!工作项_) throw 跟踪引擎异常(跟踪引擎错误::文件不可读取());
        item = *工作项_;
    }
    // Waited for without 锁_, since the job needs that lock to store its outcome.
    item.wait();
    std::optional<结果> outcome;
    {
        std::lock_guard lock(锁_);
        outcome = std::move(结果_);
        工作项_.reset();
        取消令牌_.reset();
        结果_.reset();
    }
    // A failed read does leave an outcome, with 错误 set; none at all means the job stopped early or
    // was cancelled.
    if (!outcome) throw 跟踪引擎异常(跟踪引擎错误::用户取消());
    if (outcome->错误) std::rethrow_exception(outcome->错误);
    return std::move(*outcome->块);
}

}  // namespace velmora
