#pragma once
// The developer sheet "Planar 长时实验": pick a tracking segment of the current material, a run
// length and a direction, start and stop a long-term planar run, and watch its picture, quality
// state, per-frame trace and recovery counters. All run logic is the run state's; the sheet only
// reads the material store, pauses the player before a run and calls start and stop.

#include <optional>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QString>
#include <QWidget>

#include "experiments/views/实验表单部件.h"
#include "experiments/views/实验表单部件.h"
#include "model/跟踪片段模型.h"
#include "platform/core/uuid.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace velmora {

class 素材状态;
class 播放器状态;
class R3Planar长时实验状态;
class 实验指标行;
class 分段按钮组;
class 长时实验控制列;

// The sheet's picture: the run's frame aspect-fitted on black, the tracked quadrilateral (red
// while lost, else yellow), the coordinate-space tag and a badge while recovering or lost.
class R3Planar长时画布 : public QWidget {
public:
    explicit R3Planar长时画布(R3Planar长时实验状态& 状态, QWidget* parent = nullptr);
    const QImage& 当前图像() const { return 图像_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    R3Planar长时实验状态& 状态_;
    QImage 图像_;
};

struct R3PlanarTrace记录;
enum class R3Planar状态;

namespace R3Planar长时显示 {
// The twelve values of the trace grid, in cell order.
std::vector<QString> Trace格值(const R3PlanarTrace记录& t);
// Green, orange, yellow, red.
QColor 状态颜色(R3Planar状态 s);
// A progress fraction as a whole percentage, halves away from zero: "13%"; "—" when not finite.
QString 百分比文本(double 进度);
}  // namespace R3Planar长时显示

class R3Planar长时实验视图 : public QDialog {
public:
    R3Planar长时实验视图(素材状态& 素材, R3Planar长时实验状态& 实验, 播放器状态& 播放器, QWidget* parent = nullptr);

    std::vector<跟踪片段模型> 可用片段() const;
    std::optional<跟踪片段模型> 当前片段() const;
    // "1.500s–6.000s · 3F2A9C".
    static QString 片段选项(const 跟踪片段模型& 片段);
    void 开始实验();
    void 选择片段(std::optional<Uuid> id);

protected:
    void done(int r) override;

private:
    void 刷新();
    void 刷新指标();

    素材状态& 素材状态_;
    R3Planar长时实验状态& 实验_;
    播放器状态& 播放器_;
    实验表单部件::片段选择 片段选择_;

    QWidget* 空素材页_ = nullptr;
    QWidget* 主体_ = nullptr;
    长时实验控制列* 控制_ = nullptr;
    实验表单部件::进度状态行* 进度_ = nullptr;
    QLabel* 等待_ = nullptr;
    QWidget* 指标网格_ = nullptr;
    std::vector<实验指标行*> 指标_;
    QLabel* 失败行_ = nullptr;
    QLabel* 计数行_ = nullptr;
    QLabel* 原始标记_ = nullptr;
    R3Planar长时画布* 画布_ = nullptr;
};

}  // namespace velmora
