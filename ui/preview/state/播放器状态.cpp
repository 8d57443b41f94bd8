/*
 * Loads a material into a player and turns the player's reports into the playhead, length, size
 * and error fields. A load tears down the old item, picks the play item on a pool thread, then
 * installs the player back on the main thread. Because each hop is asynchronous, tasks carry
 * request and media numbers or a weak player pointer and drop out when these no longer match. Once
 * a workspace policy is active, it decides where the playhead is shown and where playback ends.
 */
#include "ui/preview/state/播放器状态.h"

#include <chrono>
#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QThreadPool>

#include "media/媒体切换诊断日志.h"
#include "platform/main_thread.h"
#include "platform/media/video_reader.h"
#include "platform/player/media_player.h"

namespace velmora {

namespace {

constexpr const char* kPlaybackError = "视频无法播放";

std::optional<double> 可用时长(std::optional<double> d) {
    if (d && std::isfinite(*d) && *d > 0) return d;
    return std::nullopt;
}

}  // namespace

// Pool work can outlive this object, so the token is tested on the main thread just before fn
// runs; once it has expired, fn and the pointer it captured are not used.
void 播放器状态::回到主线程(std::weak_ptr<int> alive, std::function<void()> fn) {
    runOnMainThread(QCoreApplication::instance(), [alive = std::move(alive), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

播放器状态::依赖 播放器状态::默认依赖() {
    依赖 d;
    d.创建播放器 = [](const 预览播放项& 项) {
        auto player = std::make_shared<MediaPlayer>();
        player->open(项.文件, 项.音频轨道ID);
        return std::shared_ptr<PlaybackPlayer>(player);
    };
    d.创建播放项 = [](const std::filesystem::path& 文件) { return 预览媒体兼容服务::创建播放项(文件); };
    d.系统Uptime = [] {
        // A steady clock does not jump when the system time is changed, so differences between two
        // readings stay valid.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    d.扫描源PTS = [](const std::filesystem::path& 文件, const CancelToken& cancel) {
        // Decoded frame times, as the player and the reader give them (a
        // packet the decoder drops is no frame to step to).
        VideoReadOptions options;
        options.mode = VideoReadMode::timingOnly;
        options.cancel = cancel;
        std::vector<MediaTime> times;
        try {
            for (const FrameTiming& t : readFrameTimings(文件, options)) times.push_back(t.time);
        } catch (const std::exception&) {
            // A failed or cancelled scan gives an empty list, not the frames read so far, so a
            // partial list cannot pass for the whole movie.
            times.clear();
        }
        if (cancel.isCancelled()) times.clear();
        return times;
    };
    return d;
}

播放器状态::播放器状态() : 播放器状态(默认依赖()) {}

播放器状态::播放器状态(依赖 deps) : 依赖_(std::move(deps)) {}

// The observers capture this object, so they are detached before the pause; a report caused by
// pausing then has no way back into a half-destroyed state.
播放器状态::~播放器状态() {
    源PTS读取取消_.cancel();
    if (实时Seek任务_) 实时Seek任务_->stop();
    if (播放器_) {
        if (时间观察令牌_) 播放器_->removeTimeObserver(*时间观察令牌_);
        播放器_->setStatusObserver({});
        播放器_->setEndObserver({});
        播放器_->pause();
    }
}

int64_t 播放器状态::帧序号(double t, std::optional<double> 帧率) {
    // A missing, zero or non-finite rate counts as 30, so t = 0.5 gives frame 15.
    const double f = 帧率 && std::isfinite(*帧率) && *帧率 > 0 ? *帧率 : 30.0;
    // A frame's own time, a hair short of k / f after rounding (NTSC rates),
    // still counts as frame k.
    const double x = std::floor(t * f + 1e-6);
    if (!std::isfinite(x) || x < 0) return 0;
    // Converting a double beyond the int64_t range is undefined, so huge values are capped before
    // the cast.
    if (x >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(x);
}

void 播放器状态::载入素材(const std::optional<素材模型>& 素材) {
    // The number advances even for an empty material, so a load still under way is dropped when
    // the player is merely cleared. The teardown happens at once, the actual load in a later task.
    const uint64_t R = 素材加载请求代_.推进();
    拆除当前播放项();
    if (!素材) return;
    媒体切换诊断日志::记录播放器开始加载(素材->id);
    runOnMainThread(&上下文_, [this, R, m = *素材] {
        if (R != 素材加载请求代_.当前值) return;
        执行载入(m, R);
    });
}

void 播放器状态::执行载入(const 素材模型& 素材, uint64_t R) {
    if (R != 素材加载请求代_.当前值) return;
    // M is carried by the later callbacks of this load, which compare it with 媒体代_ to tell whether
    // they still belong to the current medium.
    const uint64_t M = 媒体代_.推进();
    // The teardown empties the material's fields, so it has to come before they are filled below.
    拆除当前播放项();
    // The length first: whoever hears of the new material may hand it a
    // newer measured length than the copy taken when the load was asked for.
    素材时长_ = 可用时长(素材.时长);
    起点_ = 素材.起始时间 && std::isfinite(*素材.起始时间) ? *素材.起始时间 : 0.0;
    资源时长_.reset();
    设置(总时长_, 素材时长_, 总时长字段);
    设置(当前素材ID_, std::optional<Uuid>(素材.id), 当前素材ID字段);
    当前素材帧率_ = 素材.帧率;
    当前文件_ = 素材.文件URL;
    if (素材.宽度 && 素材.高度 && *素材.宽度 >= 1 && *素材.高度 >= 1)
        设置(视频像素尺寸_, std::optional<预览尺寸>(预览尺寸{double(*素材.宽度), double(*素材.高度)}), 视频像素尺寸字段);
    播放头显示_.重置();
    设置(正在加载_, true, 正在加载字段);
    设置(播放错误_, std::optional<std::string>(), 播放错误字段);

    // The track choice reads the file: off the main thread.
    auto create = 依赖_.创建播放项;
    std::weak_ptr<int> alive = 存活_;
    // The worker uses only its copies of the factory and the material; this object is touched
    // again only in the main-thread step, behind the token check.
    QThreadPool::globalInstance()->start([this, alive, create, 素材, R, M] {
        std::optional<预览播放项> 项;
        try {
            项 = create(素材.文件URL);
        } catch (const std::exception&) {
            项.reset();
        }
        回到主线程(alive, [this, 项, 素材, R, M] {
            if (R != 素材加载请求代_.当前值 || M != 媒体代_.当前值 || 当前素材ID_ != 素材.id) return;
            if (项) {
                安装播放器(*项, 素材, M);
                return;
            }
            设置(正在加载_, false, 正在加载字段);
            设置(播放错误_, std::optional<std::string>(kPlaybackError), 播放错误字段);
        });
    });
}

// Also works with no player installed, as a load runs it twice. Observers go before the pause and
// the pause before the release, so the old player cannot report into fields being reset.
// 主工作区预览当前策略_ is kept, so the policy can be applied to the next player.
void 播放器状态::拆除当前播放项() {
    取消中点定位与PTS读取();
    主工作区预览活动令牌_.reset();
    主工作区预览已处理出点令牌_.reset();
    结束实时Seek会话();
    if (播放器_) {
        播放器_->setStatusObserver({});
        播放器_->setEndObserver({});
        if (时间观察令牌_) 播放器_->removeTimeObserver(*时间观察令牌_);
    }
    时间观察令牌_.reset();
    if (播放器_) 播放器_->pause();
    设置(播放器_, std::shared_ptr<PlaybackPlayer>(), 播放器字段);
    设置(正在播放_, false, 正在播放字段);
    设置(正在加载_, false, 正在加载字段);
    设置(播放错误_, std::optional<std::string>(), 播放错误字段);
    设置(总时长_, std::optional<double>(), 总时长字段);
    起点_ = 0;
    素材时长_.reset();
    资源时长_.reset();
    设置(当前素材ID_, std::optional<Uuid>(), 当前素材ID字段);
    当前素材帧率_.reset();
    当前文件_.reset();
    设置(视频像素尺寸_, std::optional<预览尺寸>(), 视频像素尺寸字段);
    设置(视频原始像素尺寸_, std::optional<预览尺寸>(), 视频原始像素尺寸字段);
    设置(当前视频方向_, 视频方向::零度, 当前视频方向字段);
    播放头显示_.重置();
}

void 播放器状态::安装播放器(const 预览播放项& 项, const 素材模型& 素材, uint64_t M) {
    std::shared_ptr<PlaybackPlayer> player = 依赖_.创建播放器(项);
    if (!player) {
        设置(正在加载_, false, 正在加载字段);
        设置(播放错误_, std::optional<std::string>(kPlaybackError), 播放错误字段);
        return;
    }
    // The player is stored before its observers are added, because their queued reports are
    // compared with 播放器_.
    设置(播放器_, player, 播放器字段);
    媒体切换诊断日志::记录播放器已安装(素材.id);
    // The callbacks live inside the player; a strong pointer in them would keep it alive through
    // itself.
    std::weak_ptr<PlaybackPlayer> weak = player;
    QObject* context = &上下文_;
    // Each report only queues a task; the task checks that its player is still the one installed.
    时间观察令牌_ = player->addPeriodicTimeObserver(MediaTime(1, 30), [this, context, weak](const MediaTime& T) {
        // 周期代_ is read when the report fires and compared when the task runs, so ticks already
        // queued when the number changes are dropped.
        runOnMainThread(context, [this, weak, T, g = 周期代_] {
            if (g != 周期代_) return;
            if (auto p = weak.lock(); p && p == 播放器_) 处理周期时间(T);
        });
    });
    player->setEndObserver([this, context, weak] {
        runOnMainThread(context, [this, weak] {
            if (auto p = weak.lock(); p && p == 播放器_) 处理播放结束(p->info().duration);
        });
    });
    auto statusReport = [this, context, weak, 素材, M] {
        runOnMainThread(context, [this, weak, 素材, M] {
            if (auto p = weak.lock()) 处理播放项状态(p, 素材, M);
        });
    };
    player->setStatusObserver([statusReport](PlayerItemStatus) { statusReport(); });
    statusReport();   // the initial value, as an observation reports it at once
}

void 播放器状态::处理周期时间(const MediaTime& T) {
    const auto P = 当前适用策略();
    // A policy governs the playhead only while its own token is the active one; otherwise the time
    // is merely kept on the time line.
    if (P && 主工作区预览活动令牌_ == P->生成令牌()) {
        const double t = T.seconds();
        if (!std::isfinite(t)) return;
        // After the out-point has been handled and playback stopped, late ticks would move the
        // playhead off the end, so it is pinned there.
        if (主工作区预览已处理出点令牌_ == P->生成令牌() && !正在播放_) {
            更新播放头显示(P->出点, P->出点);
            return;
        }
        if (P->已锁定 && P->出点 <= t) {
            到达出点处理(*P);
            return;
        }
        const auto line = 时间线();
        const double shown = line ? P->限制时间(t, *line) : P->出点;
        更新播放头显示(shown, shown);
        return;
    }
    const double t = T.seconds();
    if (!std::isfinite(t)) return;
    const double shown = 限制到总时长(t);
    更新播放头显示(shown, shown);
}

void 播放器状态::处理播放结束(std::optional<MediaTime> 时长) {
    const auto P = 当前适用策略();
    // Under a locked policy the end of the movie counts as the out-point: when the range ends with
    // the clip, playback may finish before any tick reaches 出点.
    if (P && 主工作区预览活动令牌_ == P->生成令牌() && P->已锁定) {
        到达出点处理(*P);
        return;
    }
    设置(正在播放_, false, 正在播放字段);
    // A finished playback stands at the end of the time line; the movie's
    // stated length counts from the first picture when none is known yet.
    const auto line = 时间线();
    if (!line && !时长) return;
    // Without a time line, a start of 2 s and a stated length of 10 s put the playhead at 12 s.
    const double t = line ? line->终点() : 起点_ + 时长->seconds();
    if (!std::isfinite(t)) return;
    const double shown = 限制到总时长(t);
    更新播放头显示(shown, shown);
}

void 播放器状态::处理播放项状态(const std::shared_ptr<PlaybackPlayer>& player, const 素材模型& 素材, uint64_t M) {
    // Status tasks check no player pointer when queued, so reports from an earlier load are turned
    // away here by material and media number.
    if (当前素材ID_ != 素材.id || M != 媒体代_.当前值) return;
    switch (player->status()) {
        case PlayerItemStatus::readyToPlay: {
            设置(正在加载_, false, 正在加载字段);
            设置(播放错误_, std::optional<std::string>(), 播放错误字段);
            媒体切换诊断日志::记录首帧就绪(素材.id);
            const PlayerItemInfo& info = player->info();
            if (info.displayWidth > 0 && info.displayHeight > 0)
                设置(视频像素尺寸_, std::optional<预览尺寸>(预览尺寸{double(info.displayWidth), double(info.displayHeight)}),
                     视频像素尺寸字段);
            if (info.naturalWidth > 0 && info.naturalHeight > 0) {
                设置(视频原始像素尺寸_,
                     std::optional<预览尺寸>(预览尺寸{double(info.naturalWidth), double(info.naturalHeight)}),
                     视频原始像素尺寸字段);
                const auto& t = info.preferredTransform;
                设置(当前视频方向_, 视频方向从仿射变换(t.a, t.b, t.c, t.d, t.tx, t.ty), 当前视频方向字段);
            }
            读取资源时长(player, 素材.id, M);
            // The policy may have been set before this player was ready, so it is applied again
            // now.
            if (主工作区预览当前策略_) 应用主工作区预览策略(*主工作区预览当前策略_);
            break;
        }
        case PlayerItemStatus::failed:
            设置(正在加载_, false, 正在加载字段);
            设置(播放错误_, std::optional<std::string>(kPlaybackError), 播放错误字段);
            设置(正在播放_, false, 正在播放字段);
            break;
        case PlayerItemStatus::unknown:
            设置(正在加载_, true, 正在加载字段);
            break;
    }
}

void 播放器状态::读取资源时长(const std::shared_ptr<PlaybackPlayer>& player, const Uuid& 素材ID, uint64_t M) {
    const auto duration = player->info().duration;
    if (!duration) return;
    const double seconds = duration->seconds();
    if (!std::isfinite(seconds) || !(seconds > 0)) return;
    if (M != 媒体代_.当前值 || 当前素材ID_ != 素材ID) return;
    // Kept even when the material has its own length, so 采用素材时长 can fall back on it if that length
    // is later withdrawn.
    资源时长_ = seconds;
    // The header's length stands in only while the material has no measured one.
    if (!素材时长_) 设置(总时长_, 资源时长_, 总时长字段);
}

std::optional<double> 播放器状态::片长(std::optional<double> 素材时长, std::optional<double> 播放器时长) {
    // A material length of 0 or NaN counts as unknown: 0 with a player length of 12.5 gives 12.5.
    if (const auto d = 可用时长(素材时长)) return d;
    return 播放器时长;
}

std::optional<素材时间线> 播放器状态::时间线() const { return 素材时间线::由(起点_, 总时长_); }

void 播放器状态::采用素材时长(const Uuid& 素材ID, std::optional<double> 时长, std::optional<double> 起始时间) {
    if (当前素材ID_ != 素材ID) return;
    素材时长_ = 可用时长(时长);
    const double start = 起始时间 && std::isfinite(*起始时间) ? *起始时间 : 0.0;
    const auto length = 片长(素材时长_, 资源时长_);
    if (length == 总时长_ && start == 起点_) return;
    // The start is stored before the length is published, so code that reads 时间线 in response sees
    // a matching pair.
    起点_ = start;
    设置(总时长_, length, 总时长字段);
    // A playhead past the new end moves back onto it.
    const double t = 播放头显示_.当前时间();
    // No seek happens here, so the frame on display and its PTS stay as they are; only the shown
    // time moves.
    if (const double shown = 限制到总时长(t); shown != t) 更新播放头显示(shown, 当前显示PTS());
}

void 播放器状态::更新播放头显示(double t, std::optional<double> PTS) {
    // Frames are counted from the first picture, as the time shown is.
    播放头显示_.更新(时间线播放头(帧序号(t - 起点_, 当前素材帧率_), t), PTS);
}

double 播放器状态::限制到总时长(double t) const {
    if (!std::isfinite(t) || t < 起点_) return 起点_;
    // While the length is unknown there is no upper limit, and a late time passes unchanged.
    if (const auto line = 时间线(); line && t > line->终点()) return line->终点();
    return t;
}

void 播放器状态::移动播放头显示(double t) {
    // Clearing both tokens releases the playhead from the policy: later ticks take the plain
    // branch of 处理周期时间 until a policy is active again. The player itself is not moved.
    主工作区预览活动令牌_.reset();
    主工作区预览已处理出点令牌_.reset();
    更新播放头显示(限制到总时长(t), 当前显示PTS());
}

}  // namespace velmora
