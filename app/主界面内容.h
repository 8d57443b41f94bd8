#pragma once
// The workspace: the preview column (preview, playback bar, timeline) and
// the bottom bar on the left, the library on the right at 27 % of the width
// (300 ... 390 points), and the export progress capsule over the top. It
// binds the views to the application state through 主界面联动 and runs the
// dialogs of the single export.

#include <QWidget>

#include "platform/core/uuid.h"

namespace velmora {

class 主界面联动;
class 底部操作区;
class 素材库视图;
class 导出进度胶囊;
class 预览工作区;
class 单时间线视图;

class 主界面内容 : public QWidget {
public:
    explicit 主界面内容(主界面联动& link, QWidget* parent = nullptr);

    // The import dialog (several movie files); adds the chosen ones.
    void 导入素材();
    // The toolbar's export: commits the framing, then exports the current
    // material through the save dialog.
    void 开始导出();

    底部操作区* 底部() const { return bottom_; }
    素材库视图* 素材库() const { return library_; }
    QWidget* 预览列() const { return previewColumn_; }
    预览工作区* 预览() const { return preview_; }
    单时间线视图* 时间线() const { return timeline_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void 刷新底部();
    void 刷新素材库状态();
    void 导出当前素材(const Uuid& id);
    void 显示导出结果();
    void 布局胶囊();

    主界面联动& link_;
    QWidget* previewColumn_ = nullptr;
    预览工作区* preview_ = nullptr;
    单时间线视图* timeline_ = nullptr;
    底部操作区* bottom_ = nullptr;
    素材库视图* library_ = nullptr;
    导出进度胶囊* capsule_ = nullptr;
    bool 等待导出结果_ = false;
    bool 刷新已安排_ = false;
};

}  // namespace velmora
