#pragma once
// The workspace timeline under the playback bar: a header (title, hint,
// batch stopwatch, in and out points), the feedback line, and the 58-point
// track with the thumbnail strip, the dimming, the ranges, the interaction
// layer, the playhead leaf and the target-initialization markers. It binds
// to the application's state objects through its 单时间线控制器 and keeps
// nothing of its own. Every object passed in must outlive the view; 整画面
// and 跟踪 may be null, 缩略图服务 too (no thumbnails then).

#include <string>
#include <vector>

#include <QWidget>

#include "ui/timeline/单时间线控制器.h"

class QLabel;

namespace velmora {

class 当前批次处理计时;
class 视频缩略图缓存服务;
class 时间线缩略图轨道;
class 时间线范围层;
class 时间线交互层;
class 时间线播放头叶子;
class 目标初始化标记视图;
class 当前批次计时视图;
class 快捷键管理器;

class 单时间线视图 : public QWidget {
public:
    单时间线视图(当前批次处理计时& 批次计时, 素材状态& 素材, WholeFrame正式分析会话* 整画面, 播放器状态& 播放器,
                 目标框交互状态& 目标框编辑, 跟踪会话* 跟踪, 视频缩略图缓存服务* 缩略图服务,
                 QWidget* parent = nullptr);
    ~单时间线视图() override;

    // The key bindings the hint names the remove key by and the track
    // answers to, followed on every change; without them the default's.
    // Must outlive the view.
    void 设置快捷键(快捷键管理器* 快捷键);

    单时间线控制器& 控制器() { return 控制器_; }
    QWidget* 轨道() const { return 轨道_; }
    时间线缩略图轨道* 缩略图() const { return 缩略图_; }
    时间线范围层* 范围层() const { return 范围层_; }
    时间线交互层* 交互层() const { return 交互层_; }
    时间线播放头叶子* 播放头() const { return 播放头_; }
    const std::vector<目标初始化标记视图*>& 标记() const { return 标记_; }
    当前批次计时视图* 计时() const { return 计时_; }
    QLabel* 提示标签() const { return 提示_; }
    QLabel* 入出点标签() const { return 入出点_; }
    QLabel* 反馈标签() const { return 反馈_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void 刷新内容();
    void 刷新删除键();
    void 刷新反馈();
    void 刷新标记();
    void 布局轨道();
    void 选择标题变体();

    单时间线控制器 控制器_;
    快捷键管理器* 快捷键_ = nullptr;
    QMetaObject::Connection 快捷键连接_;
    std::string 删除键文本_;
    QWidget* 标题行_;
    QLabel* 标题_;
    QLabel* 提示_;
    当前批次计时视图* 计时_;
    QLabel* 入出点_;
    QWidget* 反馈行_;
    QLabel* 反馈_;
    QWidget* 轨道_;
    时间线缩略图轨道* 缩略图_;
    时间线范围层* 范围层_;
    时间线交互层* 交互层_;
    时间线播放头叶子* 播放头_;
    std::vector<目标初始化标记视图*> 标记_;
    std::vector<初始化标记数据> 标记数据_;
};

}  // namespace velmora
