#pragma once
// The settings panel, a fixed 660 x 620 sheet over the main window: the
// appearance (and reduced motion), the export defaults, the keyboard
// shortcuts, help and about (usage guide, web pages, update check, legal
// pages) and the processing cache. Appearance and the switches are written
// to the settings at once; the export defaults through the export settings
// store; a cache clean asks first and is refused while tracking runs.
//
// One alert serves both the manual update check's answer and the clean
// confirmation; a pending update answer wins, and dismissing the alert
// clears both.

#include <functional>

#include <QDialog>

#include "ui/common/界面外观选择.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class 分段按钮组;
class 导出产品设置状态;
class 导出设置视图;
class 发布使用指引视图;
class 官网更新服务;
class 缓存管理服务;
class 视频缩略图缓存服务;

class 设置占位面板 : public QDialog {
public:
    设置占位面板(导出产品设置状态& exportSettings, 缓存管理服务& cache, 视频缩略图缓存服务& thumbnails,
                 官网更新服务& updates, std::function<bool()> trackingRuns, QWidget* parent = nullptr);

    // Called with every appearance the user picks (after it is stored).
    std::function<void(界面外观选择)> 外观变更;

    // The shortcut section goes between the export and the help sections.
    void 设置快捷键区域(QWidget* section);
    QWidget* 快捷键区域() const { return shortcuts_; }

    分段按钮组* 外观选择器() const { return appearance_; }
    QCheckBox* 减少动态开关() const { return reduceMotion_; }
    导出设置视图* 导出区域() const { return export_; }
    QPushButton* 使用指引按钮() const { return guideButton_; }
    QPushButton* 检查更新按钮() const { return updateButton_; }
    QCheckBox* 启动检查开关() const { return launchCheck_; }
    QPushButton* 清理缓存按钮() const { return cleanButton_; }
    QLabel* 缓存占用文本() const { return usage_; }
    QLabel* 缓存状态文本() const { return cacheStatus_; }
    QPushButton* 完成按钮() const { return done_; }
    发布使用指引视图* 使用指引() const { return guide_; }
    QMessageBox* 提示框() const { return alert_; }
    bool 正在清理() const { return cleaning_; }

    // The clean confirmation (the "清理缓存" button).
    void 请求清理确认();
    // Starts a clean at once (the confirmation's destructive button).
    void 开始清理缓存();

private:
    void 刷新外观();
    void 刷新缓存();
    void 刷新更新();
    void 更新提示框();
    void 打开使用指引();

    导出产品设置状态& exportSettings_;
    缓存管理服务& cache_;
    视频缩略图缓存服务& thumbnails_;
    官网更新服务& updates_;
    std::function<bool()> trackingRuns_;

    QVBoxLayout* sections_ = nullptr;
    int shortcutSlot_ = 0;
    QWidget* shortcuts_ = nullptr;
    分段按钮组* appearance_ = nullptr;
    QCheckBox* reduceMotion_ = nullptr;
    导出设置视图* export_ = nullptr;
    QPushButton* guideButton_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QCheckBox* launchCheck_ = nullptr;
    QPushButton* cleanButton_ = nullptr;
    QLabel* usage_ = nullptr;
    QLabel* cacheStatus_ = nullptr;
    QPushButton* done_ = nullptr;
    发布使用指引视图* guide_ = nullptr;
    QMessageBox* alert_ = nullptr;
    bool 显示清理确认_ = false;
    bool cleaning_ = false;
};

}  // namespace velmora
