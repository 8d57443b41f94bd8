#pragma once
// One material in the library column: thumbnail, name and duration, mode
// and sub-mode, what is set up and how far it got, reset and remove. It owns
// no data: the library hands in the material and the batch line and hears
// every intent through the callbacks. The thumbnail is loaded through the
// shared cache service off the main thread.

#include <functional>
#include <optional>

#include <QImage>
#include <QWidget>

#include "model/素材模型.h"
#include "model/时间线范围管理服务.h"
#include "pipeline/batch/流水线业务状态.h"
#include "ui/common/省略标签.h"

class QBoxLayout;
class QLabel;
class QProgressBar;
class QToolButton;

namespace velmora {

class 视频缩略图缓存服务;
class 素材卡稳定模式选择控件;
class 分段按钮组;
class 状态标签;

class 素材卡片 : public QWidget {
public:
    struct 动作集 {
        std::function<void()> 选择动作;
        std::function<void()> 移除动作;
        std::function<void()> 重置动作;
        std::function<void(稳定模式)> 稳定模式变更;
        std::function<时间线范围操作结果(目标稳定子模式, bool)> 目标稳定子模式变更;
        std::function<void(缩略图状态)> 缩略图状态变更;
    };

    素材卡片(const 素材模型& m, 视频缩略图缓存服务* thumbnails, 动作集 actions, QWidget* parent = nullptr);

    // A new copy of the material; reloads the thumbnail when its file or the
    // time of its picture changed.
    void 设置素材(const 素材模型& m);
    void 设置选中(bool selected);
    void 设置流水线摘要(const std::optional<每素材流水线摘要>& summary);
    // What is wrong with the material (an unreadable file, the reason a run
    // failed): the status line shows it in place of the target text.
    void 设置问题(const std::optional<QString>& problem);
    // Whether the material is done on its own road ("稳定完成" without a batch line).
    void 设置已完成(bool done);
    // The names of the other cards of the library: a cut title keeps the
    // part where it differs from them where the room allows.
    void 设置其他名称(const QStringList& names);
    void 设置锁定(bool 编辑已锁定, bool 重置已锁定);
    // The width the library gives the card: a narrow one puts the sub-mode
    // under the mode, so the card never needs more than it is given.
    void 适应宽度(int 宽);

    const 素材模型& 素材() const { return material_; }
    bool 是否选中() const { return selected_; }
    bool 有缩略图() const { return !thumbnail_.isNull(); }
    const QImage& 缩略图() const { return thumbnail_; }

    // The parts tests and the library look at.
    QLabel* 名称标签() const { return name_; }
    QLabel* 时长标签() const { return duration_; }
    省略标签* 状态文本标签() const { return statusText_; }
    // The status line as one text ("目标已设置 · 范围已设置", or the reason),
    // however many lines it takes on the card.
    QString 状态文本() const;
    // The batch line's title (and percentage); shown only while there is a line.
    QLabel* 流水线摘要标签() const { return summaryLabel_; }
    // "稳定完成" or "待重新处理"; shown only without a batch line.
    QLabel* 结果标签() const { return resultLabel_; }
    QToolButton* 重置按钮() const { return reset_; }
    QToolButton* 移除按钮() const { return remove_; }
    素材卡稳定模式选择控件* 模式控件() const { return mode_; }
    分段按钮组* 子模式控件() const { return subMode_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void 刷新();
    void 刷新按钮();
    void 刷新名称();
    void 加载缩略图();
    bool 缩略图已过时() const;
    void 选择子模式(目标稳定子模式 sub);
    void 排列状态行();

    素材模型 material_;
    视频缩略图缓存服务* thumbnails_;
    动作集 actions_;
    bool selected_ = false;
    bool hovered_ = false;
    bool editLocked_ = false;
    bool resetLocked_ = false;
    std::optional<每素材流水线摘要> summary_;
    std::optional<QString> problem_;
    bool done_ = false;
    QImage thumbnail_;
    unsigned thumbnailRun_ = 0;
    std::optional<std::filesystem::path> loadedFile_;
    std::optional<double> loadedTime_;

    QWidget* picture_ = nullptr;
    QBoxLayout* modeRow_ = nullptr;
    QBoxLayout* subModeRow_ = nullptr;
    QBoxLayout* statusRow_ = nullptr;
    QBoxLayout* elementRow_ = nullptr;
    QWidget* elementBox_ = nullptr;
    QWidget* slot_ = nullptr;
    int detailsWidth_ = 0;
    QString targetText_;
    QString rangeText_;
    QLabel* name_ = nullptr;
    QLabel* duration_ = nullptr;
    素材卡稳定模式选择控件* mode_ = nullptr;
    分段按钮组* subMode_ = nullptr;
    省略标签* statusText_ = nullptr;
    QWidget* summaryBox_ = nullptr;
    QProgressBar* summaryBar_ = nullptr;
    QLabel* summaryLabel_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    状态标签* stateLabel_ = nullptr;
    QToolButton* reset_ = nullptr;
    QToolButton* remove_ = nullptr;
};

}  // namespace velmora
