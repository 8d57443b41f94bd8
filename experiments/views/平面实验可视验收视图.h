#pragma once
// The developer sheet "Planar 实验跟踪": pick a tracking segment of the current material and a run
// length, start and stop a short reference-plane run, and watch its picture, progress and
// per-frame diagnostics. All run logic is the run state's; the sheet only reads the material
// store, pauses the player before a run and calls start and stop.

#include <optional>
#include <vector>

#include <QDialog>

#include "model/素材模型.h"
#include "platform/core/uuid.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace velmora {

class 素材状态;
class 播放器状态;
class 平面实验可视验收状态;
class 平面实验画布;
class 实验指标行;
class 分段按钮组;

class 平面实验可视验收视图 : public QDialog {
public:
    平面实验可视验收视图(素材状态& 素材, 平面实验可视验收状态& 实验, 播放器状态& 播放器, QWidget* parent = nullptr);

    // The current material's segments with a usable target, by start time.
    std::vector<跟踪片段模型> 可用片段() const;
    // The segment a start would use.
    std::optional<跟踪片段模型> 选中片段() const;
    // "1.500s–4.000s · 0A1B2C".
    static QString 片段选项(const 跟踪片段模型& 片段);
    void 开始实验();
    void 选择片段(std::optional<Uuid> id);

protected:
    void done(int r) override;

private:
    void 刷新();
    void 刷新片段选项();
    void 刷新指标();

    素材状态& 素材状态_;
    平面实验可视验收状态& 实验_;
    播放器状态& 播放器_;
    std::optional<Uuid> 选中片段ID_;
    std::optional<Uuid> 上次素材ID_;

    QWidget* 空素材页_ = nullptr;
    QWidget* 主体_ = nullptr;
    QLabel* 素材名_ = nullptr;
    分段按钮组* 时长_ = nullptr;
    QComboBox* 片段_ = nullptr;
    QLabel* 初始化_ = nullptr;
    QPushButton* 开始_ = nullptr;
    QPushButton* 停止_ = nullptr;
    QLabel* 无片段提示_ = nullptr;
    QLabel* 错误_ = nullptr;
    QProgressBar* 进度条_ = nullptr;
    QLabel* 百分比_ = nullptr;
    QLabel* 帧计数_ = nullptr;
    QLabel* 无效计数_ = nullptr;
    QLabel* 状态词_ = nullptr;
    QLabel* 参考行_ = nullptr;
    QWidget* 指标网格_ = nullptr;
    std::vector<实验指标行*> 指标_;
    QLabel* 失败行_ = nullptr;
    平面实验画布* 画布_ = nullptr;
};

}  // namespace velmora
