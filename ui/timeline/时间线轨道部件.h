#pragma once
// The layers of the timeline track, bottom to top: the thumbnail strip, the
// range layer (out-of-range dimming, the tracking range bars or the
// whole-frame box), the interaction layer that takes the pointer and the
// delete keys, and the playhead leaf. Only the leaf follows the moving
// playhead; the strip and the range layer keep what they drew and draw it
// again only when what they show changes.

#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "platform/core/cancel_token.h"
#include "ui/timeline/时间线交互逻辑.h"

namespace velmora {

class 单时间线控制器;
class 视频缩略图缓存服务;
class 当前批次处理计时;

class 时间线缩略图轨道 : public QWidget {
public:
    时间线缩略图轨道(视频缩略图缓存服务* 服务, int 数量, QWidget* parent);
    ~时间线缩略图轨道() override;

    // Starts loading when the material, its duration or the count changed.
    void 设置素材(const std::optional<素材模型>& 素材);

    const std::vector<std::optional<QImage>>& 缩略图数组() const { return 缩略图_; }
    int 已加载数量() const;
    // No loading under way.
    bool 空闲() const { return !加载中_; }
    // How often the strip drew its cells anew (tests).
    int 重绘次数() const { return 重绘次数_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void 加载();
    void 加载格(size_t i, std::vector<double> times, std::filesystem::path file, CancelToken token);
    void 失效();

    视频缩略图缓存服务* 服务_;
    int 数量_;
    std::string 任务标识_;
    CancelToken 任务_;
    std::vector<std::optional<QImage>> 缩略图_;
    std::optional<素材模型> 素材_;
    // The clip whose pictures the cells hold (or are being filled with).
    std::optional<Uuid> 所示素材ID_;
    QPixmap 缓存_;
    bool 缓存有效_ = false;
    int 重绘次数_ = 0;
    bool 加载中_ = false;
};

class 时间线范围层 : public QWidget {
public:
    时间线范围层(单时间线控制器& 控制器, QWidget* parent);

    // Reads the controller again and draws anew.
    void 刷新();
    // The range an edge drag shows in place of the stored one.
    void 设置调整预览(std::optional<std::pair<Uuid, std::pair<double, double>>> p);
    int 重绘次数() const { return 重绘次数_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    std::pair<double, double> 范围(const 跟踪片段模型& s) const;
    void 画范围条(QPainter& p, const 跟踪片段模型& s, double phase) const;
    QRect 激活条区域() const;

    单时间线控制器& 控制器_;
    std::optional<std::pair<Uuid, std::pair<double, double>>> 调整预览_;
    QPixmap 缓存_;
    bool 缓存有效_ = false;
    int 重绘次数_ = 0;
    QTimer 动画_;
};

class 时间线交互层 : public QWidget {
public:
    // Backspace and Delete delete what the timeline has selected, whatever
    // key the window's "delete the selected object" command is bound to;
    // that command's own key does too, as the hint names it.
    时间线交互层(单时间线控制器& 控制器, 时间线范围层& 范围层, QWidget* parent);

    void 刷新();
    // The Qt key combinations of the remove command's binding (key | modifier bits).
    void 设置删除按键(std::vector<int> 组合) { 删除按键组合_ = std::move(组合); }
    时间线交互逻辑& 目标逻辑() { return 目标_; }
    整画面范围交互逻辑& 整画面逻辑() { return 整画面_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    bool 全局() const;
    bool 会处理按键(uint16_t 键码) const;
    uint16_t 删除键(const QKeyEvent& e) const;
    void 更新光标(double x);
    void 拖动后();

    单时间线控制器& 控制器_;
    时间线范围层& 范围层_;
    时间线交互逻辑 目标_;
    整画面范围交互逻辑 整画面_;
    std::vector<int> 删除按键组合_;
};

class 时间线播放头叶子 : public QWidget {
public:
    时间线播放头叶子(单时间线控制器& 控制器, QWidget* parent);
    void 刷新位置();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    单时间线控制器& 控制器_;
};

class 目标初始化标记视图 : public QAbstractButton {
public:
    // 起点: the clip's first picture, from which the tip's time counts.
    目标初始化标记视图(初始化标记数据 标记, double 起点, QWidget* parent);
    const 初始化标记数据& 标记() const { return 标记_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    初始化标记数据 标记_;
};

class 当前批次计时视图 : public QWidget {
public:
    当前批次计时视图(当前批次处理计时& 计时, QWidget* parent);
    void 设置紧凑(bool 紧凑);
    QString 文本() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void 刷新();

    当前批次处理计时& 计时_;
    bool 紧凑_ = false;
    QTimer 每秒_;
};

}  // namespace velmora
