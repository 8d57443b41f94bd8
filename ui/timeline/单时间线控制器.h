#pragma once
// The timeline's bond to the application's state objects: it reads the
// current material, the player, the whole-frame session and the tracking
// session, derives the route, the durations and the preview policy (handed
// to the player whenever it changes), keeps the feedback line, and turns
// every action of the interaction layers and the markers into calls on
// those objects. The views read it and call it; it holds no model data.
// Main thread.

#include <optional>
#include <string>

#include <QObject>

#include "platform/notifier.h"
#include "ui/preview/state/主工作区预览策略.h"
#include "ui/timeline/时间线交互逻辑.h"
#include "ui/timeline/时间线规则.h"

namespace velmora {

class 素材状态;
class 播放器状态;
class WholeFrame正式分析会话;
class 目标框交互状态;
class 跟踪会话;

class 单时间线控制器 {
public:
    // 内容字段: anything the track shows except the playhead changed;
    // 反馈字段: the feedback line.
    enum 字段 { 内容字段, 反馈字段 };

    // Every object must outlive the controller; 整画面 and 跟踪 may be null.
    单时间线控制器(素材状态& 素材, 播放器状态& 播放器, WholeFrame正式分析会话* 整画面, 目标框交互状态& 目标框编辑,
                   跟踪会话* 跟踪);
    ~单时间线控制器();
    单时间线控制器(const 单时间线控制器&) = delete;
    单时间线控制器& operator=(const 单时间线控制器&) = delete;

    Notifier& notifier() { return notifier_; }

    std::optional<素材模型> 当前素材() const;
    时间线范围呈现路由 路由() const;
    double 时间线时长() const;
    std::optional<double> 交互时长() const;
    // Stored time of the current clip's first picture (0 without a clip):
    // the track's left end, and the origin of every time the timeline shows.
    double 时间线起点() const;
    // What the track draws on: 时间线起点 and 时间线时长.
    素材时间线 绘制时间线() const { return {时间线起点(), 时间线时长()}; }
    std::optional<主工作区预览策略> 当前预览策略() const;
    // The policy handed to the player at the last change (what the views show).
    const std::optional<主工作区预览策略>& 已应用预览策略() const { return 上次策略_; }
    // The whole-frame range in stored times (the session keeps it from the first picture).
    std::optional<WholeFrameStabilityRangeSelection> 整画面范围() const;
    bool 交互已锁定() const;
    bool 范围编辑已锁定() const;
    double 播放头时间() const;
    播放器状态& 播放器() { return 播放器_; }

    const std::optional<std::string>& 反馈文本() const { return 反馈文本_; }
    void 显示范围操作反馈(const 时间线范围操作结果& r);
    void 提示时长不可用();

    时间线交互逻辑::配置 目标配置() const;
    时间线交互逻辑::动作集 目标动作();
    整画面范围交互逻辑::配置 整画面配置() const;
    整画面范围交互逻辑::动作集 整画面动作();

    void 选择片段并定位(const Uuid& 片段ID);
    void 定位选中区间中点();
    void 标记手动定位();
    void 设置整画面范围(double 开始, double 结束);
    void 清除整画面范围();
    void 点击初始化标记(const 初始化标记数据& 标记);

private:
    void 设置反馈(std::optional<std::string> text);
    // The player keeps to the material's measured length once it is known
    // (the player may load a material before its length is measured).
    void 交给播放器素材时长();
    void 状态已变();
    void 开始时间线交互();
    void 设置播放头(double t);
    // A range change's hint that asks for a new analysis of the material,
    // taken back once that analysis has run.
    void 提示重新分析(const Uuid& 素材ID, const char* text);
    void 核对重新分析提示();

    素材状态& 素材_;
    播放器状态& 播放器_;
    WholeFrame正式分析会话* 整画面_;
    目标框交互状态& 目标框编辑_;
    跟踪会话* 跟踪_;
    std::optional<std::string> 反馈文本_;
    struct 待重新分析 {
        Uuid 素材ID;
        std::string 文本;
        std::optional<Uuid> 令牌;   // the material's success token when the hint was given
        bool 已开始 = false;        // an analysis of the material was seen running since
    };
    std::optional<待重新分析> 待重新分析_;
    std::optional<Uuid> 上次素材ID_;
    std::optional<主工作区预览策略> 上次策略_;
    bool 上次交互锁定_ = false;
    QObject 连接上下文_;
    Notifier notifier_;
};

}  // namespace velmora
