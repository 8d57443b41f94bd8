#pragma once
// The GPU stabilized preview: draws the player's decoded frame warped by a
// projective transform in one fragment pass (inverse warp, orientation and
// bilinear, bicubic or Lanczos2 resampling), on OpenGL 3.3 core.
//
// The owner hands it each new frame and the way to draw it; it redraws only
// then (or when the way changes), never on a timer. Where the whole view is
// not covered by the warped frame it is black. It keeps no rule of its own:
// the transform and the choice of renderer come from its owner.
//
// When OpenGL cannot serve (no context, no 3.3 core profile, a shader that
// does not build) the view says so once through 出现故障, logs why, and
// draws nothing more; the owner then shows the standard preview instead.
// Other widgets may sit over it as siblings (the box overlay does).

#include <functional>
#include <optional>
#include <string>

#include <QOpenGLWidget>

#include "platform/player/player_types.h"
#include "ui/preview/state/专业GPU预览规则.h"

class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;
class QOpenGLFunctions_3_3_Core;

namespace velmora {

class 专业GPU稳定预览视图 : public QOpenGLWidget {
public:
    // Sets the 3.3 core profile as every OpenGL context's default; call it
    // before the QApplication is made.
    static void 设置默认OpenGL格式();

    struct 探测结果 {
        bool 可用 = false;
        std::string 渲染器;   // GL_RENDERER when a context was made
        std::string 原因;     // why OpenGL cannot serve, when it cannot
    };
    // Once per process: makes a context of the default format on an
    // offscreen surface and builds the shader program in it.
    static const 探测结果& 探测OpenGL();

    // The fragment shader source may be replaced (tests of the fallback).
    explicit 专业GPU稳定预览视图(QWidget* parent = nullptr, std::optional<std::string> 片段着色器 = std::nullopt);
    ~专业GPU稳定预览视图() override;

    struct 绘制方式 {
        // Upright source point (content units) to this view's coordinates.
        目标稳定仿射变换 正向变换;
        double 内容宽 = 1, 内容高 = 1;
        视频方向 方向 = 视频方向::零度;
        专业GPU重采样方式 重采样 = 专业GPU重采样方式::双三次;
    };
    // A frame and the way to draw it; a frame with the time of the one shown
    // counts as a repeat. The frame's pixels are shared, not copied.
    void 显示帧(const PlayerFrame& 帧, const 绘制方式& 方式);
    // Drops the frame: the view is black until the next one.
    void 清除帧();

    const std::optional<std::string>& 故障() const { return 故障_; }
    std::function<void(const std::string& 原因)> 出现故障;

    const 专业GPU帧计数& 帧计数() const { return 计数_; }
    // Distinct frames that reached the screen (a paint that drew them).
    int64_t 已绘制新帧数() const { return 已绘制新帧_; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void 失败(const std::string& 原因);
    void 释放GL();

    std::optional<std::string> 片段着色器_;
    QOpenGLFunctions_3_3_Core* gl_ = nullptr;
    QOpenGLShaderProgram* 程序_ = nullptr;
    QOpenGLVertexArrayObject* vao_ = nullptr;
    unsigned 纹理_ = 0;
    int 纹理宽_ = 0, 纹理高_ = 0;
    std::optional<PlayerFrame> 帧_;
    绘制方式 方式_;
    bool 待上传_ = false;
    bool 待绘制新帧_ = false;
    std::optional<std::string> 故障_;
    专业GPU帧计数 计数_;
    int64_t 已绘制新帧_ = 0;
};

}  // namespace velmora
