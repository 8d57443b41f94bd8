#pragma once
// The developer sheet "Planar 小目标实验": the long-term bench's controls over the R3.2 small-target
// run, its working-image canvas and a metrics panel with the region-of-interest plan and the
// trace's model, sub-pixel, edge and scale figures. All run logic is the run state's.

#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QImage>
#include <QWidget>

#include "experiments/views/实验表单部件.h"
#include "model/跟踪片段模型.h"

class QLabel;
class QProgressBar;

namespace velmora {

class 素材状态;
class 播放器状态;
class R31小目标Planar实验状态;
class 实验指标行;
class 长时实验控制列;
struct R3PlanarTrace记录;
struct 小目标PlanarROI规划;
enum class 小目标Planar运动模型;

namespace R31小目标显示 {
// The 32 cells of the metrics grid, in order: the plan's cells, the model and scale confidence,
// then the trace's cells (their replacement values without a trace).
std::vector<std::pair<QString, QString>> 格值(const 小目标PlanarROI规划& 规划, 小目标Planar运动模型 模型, double 尺度置信度,
                                           const R3PlanarTrace记录* Trace);
// A non-negative whole pixel count, "—" when not finite.
QString 像素文本(double v);
}  // namespace R31小目标显示

// The working image (gray) with the tracked quadrilateral, red while lost, else yellow.
class R31小目标Planar画布 : public QWidget {
public:
    explicit R31小目标Planar画布(R31小目标Planar实验状态& 状态, QWidget* parent = nullptr);
    const QImage& 当前图像() const { return 图像_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    R31小目标Planar实验状态& 状态_;
    QImage 图像_;
};

class R31小目标Planar实验视图 : public QDialog {
public:
    R31小目标Planar实验视图(素材状态& 素材, R31小目标Planar实验状态& 实验, 播放器状态& 播放器,
                            QWidget* parent = nullptr);
    std::optional<跟踪片段模型> 当前片段() const { return 片段选择_.当前(); }
    void 开始实验();

protected:
    void done(int r) override;

private:
    void 刷新();

    素材状态& 素材状态_;
    R31小目标Planar实验状态& 实验_;
    播放器状态& 播放器_;
    实验表单部件::片段选择 片段选择_;
    QWidget* 空素材页_ = nullptr;
    QWidget* 主体_ = nullptr;
    长时实验控制列* 控制_ = nullptr;
    R31小目标Planar画布* 画布_ = nullptr;
    实验表单部件::进度状态行* 进度_ = nullptr;
    QLabel* 等待_ = nullptr;
    QWidget* 网格_ = nullptr;
    std::vector<实验指标行*> 格_;
    QLabel* 原始标记_ = nullptr;
};

}  // namespace velmora
