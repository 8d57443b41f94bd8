#pragma once
// The small dark badge over the preview's top right corner: while no
// description is known, the read state ("正在读取素材信息…" with a busy
// indicator, or why it failed); once read, the file name, a one-line summary
// and an info button that opens the details panel in a popup under it.
// Bound to the preview area's state: it shows the state's description and
// read state and writes only whether the details are shown.

#include <QFrame>

class QLabel;
class QProgressBar;
class QToolButton;

namespace velmora {

class 视频预览区状态;
class 源媒体详情面板;

class 源媒体信息HUD : public QFrame {
public:
    explicit 源媒体信息HUD(视频预览区状态& 状态, QWidget* parent = nullptr);
    ~源媒体信息HUD() override;

    QToolButton* 详情按钮() const { return 详情按钮_; }
    // The open details popup, if any.
    QWidget* 详情弹窗() const { return 弹窗_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void 刷新();
    void 同步弹窗();

    视频预览区状态& 状态_;
    QWidget* 状态行_;
    QProgressBar* 进度_;
    QLabel* 状态文本_;
    QWidget* 描述内容_;
    QLabel* 文件名_;
    QToolButton* 详情按钮_;
    QLabel* 摘要_;
    QFont 摘要字体_;
    QLabel* 来源_;
    QWidget* 弹窗_ = nullptr;
};

}  // namespace velmora
