#pragma once
// The one-row bar under the preview: frame steps and play/pause, the time on
// screen and the duration, and a one-line status (the timeline under it
// seeks); while a tracking job runs, the job's state and progress take the
// buttons' place.
// It binds to the player state (and the tracking session when given) and
// calls their operations; what it shows is decided by 播放控制栏规则.

#include <optional>

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace velmora {

class 播放器状态;
class 跟踪会话;

class 播放控制栏 : public QWidget {
public:
    // Both states must outlive the bar; 跟踪 may be null (no tracking shown).
    播放控制栏(播放器状态& 播放器, 跟踪会话* 跟踪, QWidget* parent = nullptr);

    // Whether a material is selected, and its stored duration (used until
    // the player knows the real one).
    void 设置素材信息(bool 是否有素材, std::optional<double> 素材时长);

    // The parts, for tests and for keyboard shortcuts of the window.
    QToolButton* 上一帧按钮() const { return 上一帧_; }
    QToolButton* 播放按钮() const { return 播放_; }
    QToolButton* 下一帧按钮() const { return 下一帧_; }
    QLabel* 时间码标签() const { return 时间码_; }
    QLabel* 总时长标签() const { return 总时长_; }
    QLabel* 状态标签() const { return 状态文本_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void 刷新();
    void 刷新图标();
    void 刷新时间码();
    std::optional<double> 显示时长() const;

    播放器状态& 播放器_;
    跟踪会话* 跟踪_;
    bool 是否有素材_ = false;
    std::optional<double> 素材时长_;

    QWidget* 按钮组_;
    QToolButton* 上一帧_;
    QToolButton* 播放_;
    QToolButton* 下一帧_;
    QWidget* 跟踪组_;
    QLabel* 跟踪图标_;
    QLabel* 跟踪状态_;
    QLabel* 跟踪阶段_;
    QLabel* 跟踪进度_;
    QLabel* 时间码_;
    QLabel* 总时长_;
    QProgressBar* 加载指示_;
    QLabel* 状态文本_;
};

}  // namespace velmora
