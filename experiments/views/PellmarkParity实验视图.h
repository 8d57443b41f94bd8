#pragma once
// The developer sheet "Pellmark 对齐跟踪实验": pick a tracking segment, the run length, direction,
// a re-check preset, the implementation, sampling, motion model, preview mode and experiment
// switches; start and stop a parity run; watch its canvas and its diagnostics. All run logic and
// all texts are the bench state's; the sheet reads the material store, pauses the player before
// a run and calls start and stop.

#include <optional>
#include <vector>

#include <QDialog>
#include <QImage>
#include <QWidget>

#include "experiments/views/实验表单部件.h"
#include "model/跟踪片段模型.h"
#include "platform/core/uuid.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace velmora {

class 素材状态;
class 播放器状态;
class PellmarkParity实验状态;

// The picture of the frame on screen (the full source or the working region) with the accepted
// and raw quadrilaterals, the working region and the recovery search range, a caption and a legend.
class PellmarkParity画布 : public QWidget {
public:
    explicit PellmarkParity画布(PellmarkParity实验状态& 状态, QWidget* parent = nullptr);
    // The picture and the coordinate size the shapes are mapped with (null / zero without one).
    const QImage& 当前图像() const { return 图像_; }
    QSizeF 坐标尺寸() const;
    // The picture rectangle in this canvas.
    QRectF 画面矩形() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void 更新图像();
    PellmarkParity实验状态& 状态_;
    QImage 图像_;
};

class PellmarkParity实验视图 : public QDialog {
public:
    PellmarkParity实验视图(素材状态& 素材, PellmarkParity实验状态& 实验, 播放器状态& 播放器, QWidget* parent = nullptr);

    std::vector<跟踪片段模型> 可用片段() const;
    std::optional<跟踪片段模型> 当前片段() const;
    bool 可以开始() const;
    std::optional<QString> 开始不可用原因() const;
    void 开始测试();

protected:
    void done(int r) override;

private:
    void 刷新();
    void 刷新诊断();

    素材状态& 素材状态_;
    PellmarkParity实验状态& 实验_;
    播放器状态& 播放器_;
    实验表单部件::片段选择 片段选择_;
    bool 正在刷新_ = false;

    QWidget* 空素材页_ = nullptr;
    QWidget* 主体_ = nullptr;
    QLabel* 素材名_ = nullptr;
    QLabel* 初始化_ = nullptr;
    QComboBox* 长度_ = nullptr;
    QComboBox* 方向_ = nullptr;
    QComboBox* 预设_ = nullptr;
    QLabel* 预设说明_ = nullptr;
    QComboBox* 性能_ = nullptr;
    QLabel* 当前性能_ = nullptr;
    QGroupBox* 采样组_ = nullptr;
    QComboBox* 采样_ = nullptr;
    QLabel* 采样说明_ = nullptr;
    QComboBox* 片段_ = nullptr;
    QComboBox* 模型_ = nullptr;
    QComboBox* 预览_ = nullptr;
    QCheckBox* Raw候选_ = nullptr;
    QComboBox* 尺度门_ = nullptr;
    QCheckBox* 动态ROI_ = nullptr;
    QCheckBox* 恢复_ = nullptr;
    QPushButton* 高级开关_ = nullptr;
    QWidget* 高级_ = nullptr;
    QPushButton* 固定一半_ = nullptr;
    QLabel* 无片段提示_ = nullptr;
    QLabel* 窗口说明_ = nullptr;
    QLabel* 错误_ = nullptr;
    std::vector<QPushButton*> 开始按钮_;
    std::vector<QPushButton*> 停止按钮_;
    QLabel* 状态文本_ = nullptr;
    QLabel* 原因_ = nullptr;
    QProgressBar* 底部进度_ = nullptr;
    QLabel* 底部百分比_ = nullptr;
    PellmarkParity画布* 画布_ = nullptr;
    // Diagnostics.
    QProgressBar* 进度条_ = nullptr;
    QLabel* 百分比_ = nullptr;
    QLabel* 帧计数_ = nullptr;
    QLabel* 进度状态_ = nullptr;
    QLabel* 等待_ = nullptr;
    QWidget* 网格_ = nullptr;
    std::vector<QLabel*> 网格值_;
    QLabel* PTS行_ = nullptr;
    QLabel* 摘要_ = nullptr;
};

}  // namespace velmora
