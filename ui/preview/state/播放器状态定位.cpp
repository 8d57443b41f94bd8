// Seeking, scrubbing, frame stepping, the preview policy and play/pause of
// the player state.

#include <algorithm>
#include <cmath>

#include "platform/main_thread.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora {

MediaTime 播放器状态::定位目标时间(double t) const {
    // A time that names a frame of the file is sought as that frame's exact
    // time: through seconds and a coarse time scale a 29.97 fps frame time
    // can come out a hair early and land on the frame before.
    if (源PTS索引_ && 源PTS索引秒_) {
        const auto& secs = *源PTS索引秒_;
        auto it = std::lower_bound(secs.begin(), secs.end(), t - 1e-6);
        if (it != secs.end() && std::fabs(*it - t) <= 1e-6) return (*源PTS索引_)[size_t(it - secs.begin())];
    }
    // Otherwise a microsecond later than asked, so a frame time rounded
    // through seconds still lands on its own frame.
    return MediaTime::fromSeconds(t + 1e-6, 1'000'000'000);
}

void 播放器状态::执行Seek(bool 精确, std::function<void(bool)> 完成, double t) {
    if (!播放器_) return;
    const uint64_t g = 实时Seek调度_.世代;
    ++周期代_;
    播放器_->cancelPendingSeeks();
    const MediaTime tolerance = 精确 ? MediaTime::zero() : MediaTime(48, 600);
    std::weak_ptr<PlaybackPlayer> weak = 播放器_;
    QObject* context = &上下文_;
    播放器_->seek(定位目标时间(t), tolerance, tolerance, [this, context, weak, g, 完成](bool finished) {
        runOnMainThread(context, [this, weak, g, 完成, finished] { 处理Seek完成(finished, weak, g, 完成); });
    });
}

void 播放器状态::处理Seek完成(bool finished, const std::weak_ptr<PlaybackPlayer>& weak, uint64_t g,
                              const std::function<void(bool)>& 完成) {
    auto player = weak.lock();
    if (!player || player != 播放器_ || !finished || g != 实时Seek调度_.世代) return;
    处理周期时间(player->currentTime());
    if (完成) 完成(true);
}

void 播放器状态::实时定位(double t) {
    主工作区预览活动令牌_.reset();
    主工作区预览已处理出点令牌_.reset();
    const double clamped = 限制到总时长(t);
    // Until a scrub seek lands the old frame stays on screen, and so does its
    // time: a preview that looks its transform up by that time keeps
    // stabilizing the picture instead of flashing the raw one.
    更新播放头显示(clamped, 当前显示PTS());
    if (auto r = 实时Seek调度_.请求(clamped, 依赖_.系统Uptime())) 执行Seek(false, {}, *r);
    安排实时Seek();
}

void 播放器状态::安排实时Seek() {
    if (实时Seek任务_) return;
    const auto wait = 实时Seek调度_.剩余等待(依赖_.系统Uptime());
    if (!实时Seek调度_.会话活跃 || !wait) return;
    const uint64_t g = 实时Seek调度_.世代;
    实时Seek任务_ = std::make_unique<QTimer>();
    实时Seek任务_->setSingleShot(true);
    实时Seek任务_->setTimerType(Qt::PreciseTimer);
    QObject::connect(实时Seek任务_.get(), &QTimer::timeout, &上下文_, [this, g] { 执行到期实时Seek(g); });
    实时Seek任务_->start(std::max(0, int(std::ceil(*wait * 1000.0))));
}

void 播放器状态::执行到期实时Seek(uint64_t g) {
    if (g != 实时Seek调度_.世代) return;
    // The timer is still inside its own timeout: release it after that returns.
    if (实时Seek任务_) 实时Seek任务_.release()->deleteLater();
    if (auto r = 实时Seek调度_.取出到期请求(依赖_.系统Uptime())) 执行Seek(false, {}, *r);
    安排实时Seek();
}

void 播放器状态::结束实时Seek会话() {
    if (实时Seek任务_) {
        实时Seek任务_->stop();
        实时Seek任务_.release()->deleteLater();
    }
    实时Seek调度_.结束会话();
}

void 播放器状态::定位到时间(bool 精确, double t) {
    主工作区预览活动令牌_.reset();
    主工作区预览已处理出点令牌_.reset();
    const double clamped = 限制到总时长(t);
    if (精确) {
        结束实时Seek会话();
        更新播放头显示(clamped, std::nullopt);
        执行Seek(true, {}, clamped);
    } else {
        实时定位(clamped);
    }
}

void 播放器状态::逐帧移动(int d) {
    if (!播放器_) return;
    if (正在播放_) 按策略暂停();
    // Steps go from frame to frame by the file's real frame times, so a
    // variable-rate source is stepped through every frame exactly once.
    if (源PTS索引秒_ && 当前文件_ && 源PTS索引URL_ == 当前文件_) {
        执行帧步(d);
        return;
    }
    if (!当前文件_) return;
    待执行帧步_.push_back(d);
    if (待执行帧步_.size() > 1) return;   // a scan is already on its way
    获取源PTS索引(*当前文件_, [this](const std::vector<double>&) {
        auto steps = std::move(待执行帧步_);
        待执行帧步_.clear();
        for (int step : steps) 执行帧步(step);
    });
}

void 播放器状态::执行帧步(int d) {
    if (!播放器_) return;
    const double now = 播放头显示_.当前时间();
    if (源PTS索引秒_ && !源PTS索引秒_->empty() && 源PTS索引URL_ == 当前文件_) {
        const auto& secs = *源PTS索引秒_;
        // The frame on screen: the last one at or before the playhead.
        auto after = std::upper_bound(secs.begin(), secs.end(), now + 1e-6);
        std::ptrdiff_t i = (after - secs.begin()) - 1;
        std::ptrdiff_t target = i + d;
        target = std::clamp<std::ptrdiff_t>(target, 0, std::ptrdiff_t(secs.size()) - 1);
        按策略定位(true, secs[size_t(target)]);
        return;
    }
    // No frame times (the file could not be scanned): a step of one nominal frame.
    const double f = 当前素材帧率_ && std::isfinite(*当前素材帧率_) && *当前素材帧率_ > 0 ? *当前素材帧率_ : 30.0;
    按策略定位(true, now + d / f);
}

// --- The preview policy ---------------------------------------------------------

std::optional<主工作区预览策略> 播放器状态::当前适用策略() const {
    if (主工作区预览当前策略_ && 当前素材ID_ && 主工作区预览当前策略_->素材ID == *当前素材ID_) return 主工作区预览当前策略_;
    return std::nullopt;
}

void 播放器状态::激活策略令牌(const std::optional<主工作区预览策略>& P) {
    std::optional<主工作区预览策略::令牌> T;
    if (P) T = P->生成令牌();
    if (主工作区预览活动令牌_ != T) 主工作区预览已处理出点令牌_.reset();
    主工作区预览活动令牌_ = T;
}

void 播放器状态::更新主工作区预览策略(const std::optional<主工作区预览策略>& N) {
    if (N == 主工作区预览当前策略_) {
        if (N) 应用主工作区预览策略(*N);
        return;
    }
    std::optional<主工作区预览策略::令牌> O, T;
    if (主工作区预览当前策略_) O = 主工作区预览当前策略_->生成令牌();
    if (N) T = N->生成令牌();
    主工作区预览当前策略_ = N;
    if (主工作区预览活动令牌_) 结束实时Seek会话();
    主工作区预览已处理出点令牌_.reset();
    if (主工作区预览活动令牌_ == O) 主工作区预览活动令牌_ = T;
    if (!N) 主工作区预览已自动定位令牌_.reset();
    if (N) 应用主工作区预览策略(*N);
}

void 播放器状态::应用主工作区预览策略(const 主工作区预览策略& P) {
    if (!P.已锁定) return;
    if (当前素材ID_ != P.素材ID) return;
    if (!播放器_ || 播放器_->status() != PlayerItemStatus::readyToPlay) return;
    const auto T = P.生成令牌();
    if (主工作区预览已自动定位令牌_ == T) return;
    主工作区预览已自动定位令牌_ = T;
    激活策略令牌(P);
    结束实时Seek会话();
    更新播放头显示(P.入点, std::nullopt);
    执行Seek(true, {}, P.入点);
}

void 播放器状态::到达出点处理(const 主工作区预览策略& P) {
    const auto T = P.生成令牌();
    if (主工作区预览活动令牌_ != T) return;
    if (主工作区预览已处理出点令牌_ == T) return;
    主工作区预览已处理出点令牌_ = T;
    设置(正在播放_, false, 正在播放字段);
    if (播放器_) 播放器_->pause();
    结束实时Seek会话();
    更新播放头显示(P.出点, std::nullopt);
    执行Seek(true, {}, P.出点);
}

void 播放器状态::切换播放暂停() {
    if (!播放器_ || 正在加载_ || 播放错误_) return;
    if (正在播放_) {
        按策略暂停();
        return;
    }
    const auto P = 当前适用策略();
    激活策略令牌(P);
    if (P && P->超出锁定范围(播放头显示_.当前时间())) {
        播放器_->pause();
        设置(正在播放_, false, 正在播放字段);
        主工作区预览已处理出点令牌_.reset();
        结束实时Seek会话();
        更新播放头显示(P->入点, std::nullopt);
        std::weak_ptr<PlaybackPlayer> weak = 播放器_;
        执行Seek(true, [this, P = *P, weak](bool finished) { 从入点播放完成(finished, P, weak); }, P->入点);
        return;
    }
    if (位于末尾()) {
        // Nothing is left to play: start again from the beginning, as players do.
        播放器_->pause();
        设置(正在播放_, false, 正在播放字段);
        结束实时Seek会话();
        更新播放头显示(起点_, std::nullopt);
        std::weak_ptr<PlaybackPlayer> weak = 播放器_;
        执行Seek(true, [this, weak, M = 媒体代_.当前值](bool finished) {
            auto player = weak.lock();
            if (!player || player != 播放器_ || !finished || M != 媒体代_.当前值 || 正在加载_ || 播放错误_) return;
            player->play();
            设置(正在播放_, true, 正在播放字段);
        }, 起点_);
        return;
    }
    播放器_->play();
    设置(正在播放_, true, 正在播放字段);
}

bool 播放器状态::位于末尾() const {
    const auto line = 时间线();
    if (!line) return false;
    // Within half a frame of the end: where a finished playback leaves the playhead.
    const double f = 当前素材帧率_ && std::isfinite(*当前素材帧率_) && *当前素材帧率_ > 0 ? *当前素材帧率_ : 30.0;
    return 播放头显示_.当前时间() >= line->终点() - 0.5 / f;
}

void 播放器状态::从入点播放完成(bool finished, const 主工作区预览策略& P, const std::weak_ptr<PlaybackPlayer>& weak) {
    auto player = weak.lock();
    if (!player || player != 播放器_ || !finished) return;
    const auto applicable = 当前适用策略();
    std::optional<主工作区预览策略::令牌> current;
    if (applicable) current = applicable->生成令牌();
    const auto T = P.生成令牌();
    if (current != T || 主工作区预览活动令牌_ != T || 当前素材ID_ != P.素材ID || 正在加载_ || 播放错误_) return;
    主工作区预览已处理出点令牌_.reset();
    player->play();
    设置(正在播放_, true, 正在播放字段);
}

void 播放器状态::按策略暂停() {
    ++周期代_;
    激活策略令牌(当前适用策略());
    if (播放器_) 处理周期时间(播放器_->currentTime());
    if (播放器_) 播放器_->pause();
    设置(正在播放_, false, 正在播放字段);
}

double 播放器状态::策略限制(const std::optional<主工作区预览策略>& P, double t) const {
    if (!P) return 限制到总时长(t);
    const auto line = 时间线();
    return line ? P->限制时间(t, *line) : P->出点;
}

void 播放器状态::标记出点(const std::optional<主工作区预览策略>& P, double t) {
    if (P && P->已锁定 && std::isfinite(t) && t >= P->出点) 主工作区预览已处理出点令牌_ = P->生成令牌();
    else 主工作区预览已处理出点令牌_.reset();
}

void 播放器状态::按策略定位(bool 精确, double t) {
    const auto P = 当前适用策略();
    激活策略令牌(P);
    const double clamped = 策略限制(P, t);
    if (精确) {
        结束实时Seek会话();
        更新播放头显示(clamped, std::nullopt);
        标记出点(P, clamped);
        执行Seek(true, {}, clamped);
    } else {
        按策略实时定位(clamped);
    }
}

void 播放器状态::按策略实时定位(double t) {
    const auto P = 当前适用策略();
    激活策略令牌(P);
    const double clamped = 策略限制(P, t);
    更新播放头显示(clamped, 当前显示PTS());   // the frame on screen is still the old one
    标记出点(P, clamped);
    if (auto r = 实时Seek调度_.请求(clamped, 依赖_.系统Uptime())) 执行Seek(false, {}, *r);
    安排实时Seek();
}

void 播放器状态::暂停() {
    ++周期代_;
    主工作区预览活动令牌_.reset();
    主工作区预览已处理出点令牌_.reset();
    if (播放器_) 处理周期时间(播放器_->currentTime());
    if (播放器_) 播放器_->pause();
    设置(正在播放_, false, 正在播放字段);
}

}  // namespace velmora
