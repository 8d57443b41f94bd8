#pragma once
// The preview column's top part as one widget for the main window: the
// preview panel (视频预览区) with the playback bar (播放控制栏) under it.
//
// For the window (应用状态& app, 目标稳定构图控制状态 构图控制 shared with the bottom bar):
//   auto* preview = new 预览工作区(视频预览区::输入{
//       .播放器 = app.播放器(), .预览 = app.预览(), .构图 = 构图控制,
//       .源媒体信息 = &app.源媒体信息(), .整画面 = &app.整画面(), .跟踪 = &app.跟踪(),
//       .导出配置 = &app.导出配置状态(),
//       .导入动作 = [..] { open the import panel },
//       .提交正式构图 = [..] { 主界面内容's commit of the pending framing },
//       .设置预览显示偏好 = [..](目标稳定预览模式 m) { store it on the material, set app.预览()'s mode },
//       .保存稳定预览配置 = [..](const Uuid& id, const 稳定配置快照& s) { store it on that material },
//   });
//   On every selection and every change of the selected material:
//       app.播放器().载入素材(素材)   (only when the material or its file changed)
//       preview->设置素材(素材)        (every time: a changed material refreshes what is shown)
//   The playback bar alone: preview->控制栏(); the framing axes for the bottom
//   bar: 目标稳定构图轴控件 (ui/preview/views).
// Every object passed by reference or pointer must outlive the widget.

#include <optional>

#include <QWidget>

#include "ui/preview/views/视频预览区.h"

namespace velmora {

class 播放控制栏;

class 预览工作区 : public QWidget {
public:
    explicit 预览工作区(视频预览区::输入 in, QWidget* parent = nullptr);

    void 设置素材(const std::optional<素材模型>& 素材);

    视频预览区* 预览区() const { return 预览区_; }
    播放控制栏* 控制栏() const { return 控制栏_; }

private:
    视频预览区* 预览区_;
    播放控制栏* 控制栏_;
};

}  // namespace velmora
