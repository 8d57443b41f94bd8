#pragma once
// The preview column's top part as one widget for the main window: the
// preview panel (视频预览区) with the playback bar (播放控制栏) under it.
//
// For the window:
//   预览工作区 preview(视频预览区::输入{
//       .播放器 = app.播放器状态(), .预览 = app.预览变换状态(), .构图 = 构图控制,
//       .源媒体信息 = &app.源媒体信息服务(), .整画面 = &app.整画面状态(), .跟踪 = &app.跟踪会话(),
//       .导入动作 = ..., .提交正式构图 = ..., .设置预览显示偏好 = ..., .保存稳定预览配置 = ...});
//   On every selection and every change of the selected material:
//       app.播放器状态().载入素材(素材)   (only when the material or its file changed)
//       preview.设置素材(素材)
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
