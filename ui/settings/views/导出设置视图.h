#pragma once
// The export section of the settings panel: six rows of options, the custom
// bit-rate row while a custom rate is stored, the error line and "恢复默认".
// Every change is saved at once through the form (导出设置表单), which
// holds the rules; the view only shows the stored settings and the form.

#include <map>

#include <QWidget>

#include "ui/settings/state/导出设置表单.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

class 导出设置视图 : public QWidget {
public:
    explicit 导出设置视图(导出产品设置状态& store, QWidget* parent = nullptr);

    导出设置表单& 表单() { return form_; }
    QComboBox* 选择器(导出设置行 row) const { return pickers_.at(row); }
    QComboBox* 码率选择器() const { return rate_; }
    QLineEdit* 码率输入框() const { return rateText_; }
    QWidget* 自定义码率行() const { return customRow_; }
    QLabel* 错误行() const { return error_; }
    QPushButton* 恢复默认按钮() const { return restore_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void 刷新();
    void 着色();

    导出设置表单 form_;
    std::map<导出设置行, QComboBox*> pickers_;
    QComboBox* rate_ = nullptr;
    QWidget* customRow_ = nullptr;
    QLineEdit* rateText_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* restore_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace velmora
