#pragma once
// The one owner of the application's media player: loading a material,
// observing the player, seeking, scrubbing, frame stepping, the preview
// policy and the interval-midpoint seek. Main thread only.
//
// Every callback of the player only queues a main-thread task; the task
// re-checks the material, the media token or the scrub generation before it
// changes anything, so late answers of an older load or seek are dropped.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "media/媒体切换令牌.h"
#include "media/视频方向.h"
#include "model/时间线范围管理服务.h"
#include "model/素材模型.h"
#include "platform/core/cancel_token.h"
#include "platform/core/media_time.h"
#include "platform/notifier.h"
#include "platform/player/playback_player.h"
#include "ui/preview/state/主工作区预览策略.h"
#include "ui/preview/state/实时Seek调度状态.h"
#include "ui/preview/state/播放头显示状态.h"
#include "ui/preview/state/预览媒体兼容服务.h"

namespace velmora {

struct 预览尺寸 {
    double 宽度 = 0;
    double 高度 = 0;
    friend bool operator==(const 预览尺寸&, const 预览尺寸&) = default;
};

class 播放器状态 {
public:
    // What the state is built on; tests put in scripted parts.
    struct 依赖 {
        // Creates a player for the item and starts opening it.
        std::function<std::shared_ptr<PlaybackPlayer>(const 预览播放项&)> 创建播放器;
        // Reads the file's tracks; runs off the main thread.
        std::function<预览播放项(const std::filesystem::path&)> 创建播放项;
        // Monotonic seconds.
        std::function<double()> 系统Uptime;
        // The presentation times of every frame of the file; runs off the main thread.
        std::function<std::vector<MediaTime>(const std::filesystem::path&, const CancelToken&)> 扫描源PTS;
    };
    static 依赖 默认依赖();

    enum 字段 {
        正在播放字段,
        播放器字段,
        总时长字段,
        正在加载字段,
        播放错误字段,
        当前素材ID字段,
        视频像素尺寸字段,
        视频原始像素尺寸字段,
        当前视频方向字段,
    };

    播放器状态();
    explicit 播放器状态(依赖 deps);
    ~播放器状态();
    播放器状态(const 播放器状态&) = delete;
    播放器状态& operator=(const 播放器状态&) = delete;

    Notifier& notifier() { return notifier_; }
    播放头显示状态& 播放头显示() { return 播放头显示_; }

    bool 正在播放() const { return 正在播放_; }
    PlaybackPlayer* 播放器() const { return 播放器_.get(); }
    std::optional<double> 总时长() const { return 总时长_; }
    bool 正在加载() const { return 正在加载_; }
    const std::optional<std::string>& 播放错误() const { return 播放错误_; }
    const std::optional<Uuid>& 当前素材ID() const { return 当前素材ID_; }
    std::optional<预览尺寸> 视频像素尺寸() const { return 视频像素尺寸_; }
    std::optional<预览尺寸> 视频原始像素尺寸() const { return 视频原始像素尺寸_; }
    视频方向 当前视频方向() const { return 当前视频方向_; }

    // Loading (tears down the current item first; none leaves the player empty).
    void 载入素材(const std::optional<素材模型>& 素材);
    // The current material's measured length, once it is known or changes.
    // A clip lasts as long as what its file holds: this length holds over
    // the one the movie's header states (a copy cut short keeps its
    // header), and seeks, the end of playback and the views keep to it.
    // Ignored for any material but the current one.
    // The stored time of the first picture comes with it (absent counts as
    // 0): seeks and the playhead keep to [起始时间, 起始时间 + 时长].
    void 采用素材时长(const Uuid& 素材ID, std::optional<double> 时长, std::optional<double> 起始时间 = std::nullopt);
    // The current clip's time line: its first picture's stored time and its
    // length (总时长); none while the length is unknown.
    std::optional<素材时间线> 时间线() const;
    // A stored time as the user reads it: from the current clip's first picture.
    double 显示时间(double 存储) const { return 存储 - 起点_; }

    时间线播放头 当前播放头() const { return 播放头显示_.当前().播放头; }
    void 设置当前播放头(const 时间线播放头& 播放头) { 播放头显示_.更新播放头(播放头); }
    std::optional<double> 当前显示PTS() const { return 播放头显示_.当前显示PTS(); }
    // Moves only the displayed playhead (clamped to the duration); the player stays.
    void 移动播放头显示(double t);

    // Seeking and stepping.
    void 定位到时间(bool 精确, double t);
    void 上一帧() { 逐帧移动(-1); }
    void 下一帧() { 逐帧移动(+1); }

    // The preview policy and play/pause.
    void 更新主工作区预览策略(const std::optional<主工作区预览策略>& 策略);
    // Play at the end starts from the beginning (a locked stretch: from its in-point).
    void 切换播放暂停();
    void 按策略暂停();
    void 按策略定位(bool 精确, double t);
    void 按策略实时定位(double t);
    void 暂停();

    // The interval-midpoint seek.
    void 重置中点定位();
    void 标记手动定位();
    void 定位到目标区间中点(const 素材模型& 素材, double 开始, double 结束);
    const 目标区间中点定位状态& 中点跳转状态() const { return 中点跳转状态_; }

    // The cached frame times of the current file (seconds), when known.
    const std::optional<std::vector<double>>& 源PTS索引() const { return 源PTS索引秒_; }

    // 30 frames per second when the material gives no usable rate.
    static int64_t 帧序号(double t, std::optional<double> 帧率);
    // A clip's one length: the material's measured one when usable, else
    // the player's; what every view shows and every range and seek uses.
    static std::optional<double> 片长(std::optional<double> 素材时长, std::optional<double> 播放器时长);

private:
    void 执行载入(const 素材模型& 素材, uint64_t R);
    void 拆除当前播放项();
    void 安装播放器(const 预览播放项& 项, const 素材模型& 素材, uint64_t M);
    void 处理周期时间(const MediaTime& T);
    void 处理播放结束(std::optional<MediaTime> 时长);
    void 处理播放项状态(const std::shared_ptr<PlaybackPlayer>& 播放器, const 素材模型& 素材, uint64_t M);
    void 读取资源时长(const std::shared_ptr<PlaybackPlayer>& 播放器, const Uuid& 素材ID, uint64_t M);
    void 更新播放头显示(double t, std::optional<double> PTS);
    double 限制到总时长(double t) const;

    void 执行Seek(bool 精确, std::function<void(bool)> 完成, double t);
    void 处理Seek完成(bool finished, const std::weak_ptr<PlaybackPlayer>& 播放器, uint64_t g,
                      const std::function<void(bool)>& 完成);
    void 实时定位(double t);
    void 安排实时Seek();
    void 执行到期实时Seek(uint64_t g);
    void 结束实时Seek会话();
    void 逐帧移动(int d);
    void 执行帧步(int d);
    MediaTime 定位目标时间(double t) const;

    std::optional<主工作区预览策略> 当前适用策略() const;
    void 激活策略令牌(const std::optional<主工作区预览策略>& P);
    void 应用主工作区预览策略(const 主工作区预览策略& P);
    void 到达出点处理(const 主工作区预览策略& P);
    // The playhead stands where a finished playback leaves it.
    bool 位于末尾() const;
    void 从入点播放完成(bool finished, const 主工作区预览策略& P, const std::weak_ptr<PlaybackPlayer>& 播放器);
    double 策略限制(const std::optional<主工作区预览策略>& P, double t) const;
    void 标记出点(const std::optional<主工作区预览策略>& P, double t);

    void 获取源PTS索引(const std::filesystem::path& 文件, std::function<void(const std::vector<double>&)> 完成);
    void 取消中点定位与PTS读取();

    // From a worker: runs `fn` on the main thread if the state still lives then.
    static void 回到主线程(std::weak_ptr<int> alive, std::function<void()> fn);

    template <class T>
    void 设置(T& field, T value, 字段 f) {
        field = std::move(value);
        notifier_.notify(f);
    }

    依赖 依赖_;
    QObject 上下文_;   // queued tasks die with the state
    // Background jobs hold this weakly and post back only while the state lives.
    std::shared_ptr<int> 存活_ = std::make_shared<int>(0);
    Notifier notifier_;
    播放头显示状态 播放头显示_;

    bool 正在播放_ = false;
    std::shared_ptr<PlaybackPlayer> 播放器_;
    std::optional<double> 总时长_;
    double 起点_ = 0;   // stored time of the current clip's first picture
    std::optional<double> 素材时长_;   // the current material's measured length
    std::optional<double> 资源时长_;   // the movie's stated length, when the material has none
    bool 正在加载_ = false;
    std::optional<std::string> 播放错误_;
    std::optional<Uuid> 当前素材ID_;
    std::optional<预览尺寸> 视频像素尺寸_;
    std::optional<预览尺寸> 视频原始像素尺寸_;
    视频方向 当前视频方向_ = 视频方向::零度;

    std::optional<double> 当前素材帧率_;
    std::optional<std::filesystem::path> 当前文件_;
    std::optional<int> 时间观察令牌_;
    // Advanced by every pause and seek: a periodic report queued before
    // either is stale and must not move the playhead back.
    uint64_t 周期代_ = 0;
    std::unique_ptr<QTimer> 实时Seek任务_;
    实时Seek调度状态 实时Seek调度_;
    媒体切换令牌 媒体代_;
    媒体切换令牌 素材加载请求代_;

    std::optional<主工作区预览策略> 主工作区预览当前策略_;
    std::optional<主工作区预览策略::令牌> 主工作区预览活动令牌_;
    std::optional<主工作区预览策略::令牌> 主工作区预览已处理出点令牌_;
    std::optional<主工作区预览策略::令牌> 主工作区预览已自动定位令牌_;

    目标区间中点定位状态 中点跳转状态_;
    uint64_t 目标区间中点定位代_ = 0;
    std::optional<std::filesystem::path> 源PTS索引URL_;
    std::optional<std::vector<MediaTime>> 源PTS索引_;
    std::optional<std::vector<double>> 源PTS索引秒_;
    std::optional<std::filesystem::path> 源PTS读取URL_;
    CancelToken 源PTS读取取消_;
    bool 源PTS读取中_ = false;
    std::map<uint64_t, std::vector<std::function<void(const std::vector<double>&)>>> 源PTS等待_;   // by scan
    uint64_t 源PTS读取代_ = 0;
    std::vector<int> 待执行帧步_;
};

}  // namespace velmora
