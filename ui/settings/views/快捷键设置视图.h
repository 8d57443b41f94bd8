#pragma once
// The keyboard-shortcut section of the settings panel: a collapsible list of
// the eleven actions with their current keys. A key button records a new
// key for its action (the recorder takes the next press), "清除" leaves the
// action without one, a key another action holds asks "快捷键冲突" first,
// and "恢复默认快捷键" asks before putting every key back. The rules live in
// 快捷键设置流程 and the manager; the section only shows them.

#include <map>
#include <memory>

#include <QWidget>

#include "ui/settings/state/快捷键设置流程.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class 快捷键录制控件;

class 快捷键设置视图 : public QWidget {
public:
    explicit 快捷键设置视图(快捷键管理器& manager, QWidget* parent = nullptr);
    ~快捷键设置视图() override;

    快捷键设置流程& 流程() { return *flow_; }
    bool 已展开() const { return 已展开_; }
    void 设置展开(bool v);
    QToolButton* 标题按钮() const { return header_; }
    // The row's key button (normal form) or none while it records.
    QPushButton* 快捷键按钮(快捷键动作 a) const;
    QPushButton* 清除按钮(快捷键动作 a) const;
    快捷键录制控件* 录制控件() const;
    QPushButton* 取消录制按钮() const;
    QPushButton* 恢复默认按钮() const { return resetAll_; }
    QLabel* 提示() const { return notice_; }
    QMessageBox* 提示框() const { return alert_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    struct 行部件 {
        QWidget* row = nullptr;
        QPushButton* key = nullptr;
        QPushButton* clear = nullptr;
        QWidget* recording = nullptr;
        QPushButton* cancel = nullptr;
        快捷键录制控件* recorder = nullptr;
    };
    void 刷新();
    void 刷新箭头();
    void 刷新行(快捷键动作 a);
    void 显示冲突();
    void 显示恢复确认();

    std::unique_ptr<快捷键设置流程> flow_;
    bool 已展开_ = false;
    QToolButton* header_ = nullptr;
    QWidget* body_ = nullptr;
    std::map<快捷键动作, 行部件> rows_;
    QPushButton* resetAll_ = nullptr;
    QLabel* notice_ = nullptr;
    QMessageBox* alert_ = nullptr;
};

}  // namespace velmora
