#pragma once
// The strip under the timeline: the framing controls, one status line and
// the primary action (start, batch export, pause, resume, cancel analysis),
// the auto-export switch and a feedback line. It decides only what is shown
// and which callback a click runs; every effect goes through the callbacks.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "model/跟踪引擎错误.h"
#include "ui/library/state/底部操作区规则.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace velmora {

class 目标稳定构图控制状态;
class 目标稳定构图轴控件;
class 底栏布局;

class 底部操作区 : public QWidget {
public:
    struct 动作集 {
        std::function<void()> 提交正式构图;
        std::function<跟踪启动结果()> 确认跟踪整段动作;
        std::function<void()> 暂停跟踪动作;
        std::function<void()> 继续跟踪动作;
        std::function<void()> 取消跟踪动作;
        std::function<void()> 取消整画面分析动作;
        std::function<void(bool)> 设置自动导出;
        // True when the batch started, or when it waits for the whole-material
        // confirmation (then 待确认批量整段素材名称 is not empty).
        std::function<bool()> 开始批量稳定动作;
        std::function<std::vector<QString>()> 待确认批量整段素材名称;
        std::function<void()> 清空待确认批量整段;
        std::function<bool()> 确认批量整段动作;
        std::function<bool()> 开始OFF批量导出动作;
        // The feedback line shared with the preview.
        std::function<std::optional<QString>()> 读取反馈;
        std::function<void(std::optional<QString>)> 写入反馈;
    };

    底部操作区(目标稳定构图控制状态& composition, 动作集 actions, QWidget* parent = nullptr);

    void 设置快照(const 底部操作区快照& snapshot);
    const 底部操作区快照& 快照() const { return snapshot_; }
    void 设置反馈显示(const std::optional<QString>& text);
    // The whole-material tracking confirmation.
    void 显示整段确认();

    QPushButton* 主按钮() const { return primary_; }
    QCheckBox* 自动导出开关() const { return autoExport_; }
    QPushButton* 取消跟踪按钮() const { return cancelTracking_; }
    QLabel* 状态文本() const { return status_; }
    QLabel* 反馈文本() const { return feedback_; }
    QWidget* 构图区() const { return compositionGroup_; }
    QSlider* 缩放滑块() const { return zoom_; }
    底栏布局* 布局() const { return layout_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void 执行主操作();
    void 处理整段跟踪结果(const 跟踪启动结果& r);
    void 显示批量整段确认(const std::vector<QString>& names);
    void 同步构图();
    void 刷新主按钮样式();
    void 写入回退反馈(const char* text);

    目标稳定构图控制状态& composition_;
    动作集 actions_;
    底部操作区快照 snapshot_;
    bool syncing_ = false;

    QWidget* compositionGroup_ = nullptr;
    QWidget* statusArea_ = nullptr;
    QWidget* actionGroup_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* feedback_ = nullptr;
    QCheckBox* autoExport_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPushButton* cancelTracking_ = nullptr;
    QSlider* zoom_ = nullptr;
    QLabel* zoomText_ = nullptr;
    struct 轴 {
        目标稳定构图轴控件* control = nullptr;
        QLabel* text = nullptr;
    };
    轴 x_, y_;
    底栏布局* layout_ = nullptr;
};

}  // namespace velmora
