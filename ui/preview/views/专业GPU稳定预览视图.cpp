/*
 * Uploads the current frame to one texture and draws it with a full-view strip whose fragment
 * shader looks up the source point of each output pixel through the inverse transform. 显示帧 stores
 * the frame and asks for a paint; paintGL uploads and draws, steered by 待上传_ (the texture is
 * behind the frame) and 待绘制新帧_ (the frame has not been drawn yet). initializeGL builds the GL
 * objects and 释放GL drops them, possibly several times in one widget's life. The first failure is
 * latched in 故障_ and stops the drawing for good.
 */
#include "ui/preview/views/专业GPU稳定预览视图.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QOpenGLVertexArrayObject>
#include <QSurfaceFormat>

#include "platform/log.h"

namespace velmora {

namespace {

const QLoggingCategory& gpuLog() { return logCategory("gpu-preview"); }

// The whole drawable as a four-vertex strip; uv runs from (0, 0) at the top
// left to (1, 1) at the bottom right.
constexpr const char* kVertexShader = R"(#version 330 core
out vec2 uv;
void main() {
    const vec2 positions[4] = vec2[4](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));
    const vec2 coordinates[4] = vec2[4](vec2(0.0, 1.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 0.0));
    uv = coordinates[gl_VertexID];
    gl_Position = vec4(positions[gl_VertexID], 0.0, 1.0);
}
)";

// For each output pixel: its point in the forward transform's output units,
// back through the inverse to the upright source, turned into the encoded
// buffer, and sampled there. Pixels outside the source keep the clear colour.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D image;
uniform vec4 inverseRow0;
uniform vec4 inverseRow1;
uniform vec4 inverseRow2;
uniform vec4 sizes;      // content w, h; encoded w, h
uniform vec4 options;    // orientation index, sampler mode, scale factor, 0
uniform vec2 outputSize;

float cubicWeight(float x) {
    float t = abs(x);
    if (t <= 1.0) return (1.5 * t - 2.5) * t * t + 1.0;
    if (t < 2.0) return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
    return 0.0;
}
float sinc(float x) {
    if (abs(x) < 0.00001) return 1.0;
    float px = 3.14159265359 * x;
    return sin(px) / px;
}
float lanczos2Weight(float x) {
    return abs(x) < 2.0 ? sinc(x) * sinc(x * 0.5) : 0.0;
}
vec4 texel(ivec2 t, ivec2 size) {
    if (t.x < 0 || t.y < 0 || t.x >= size.x || t.y >= size.y) return vec4(0.0);
    return texelFetch(image, t, 0);
}

void main() {
    vec3 p = vec3(uv * outputSize, 1.0);
    float X = dot(inverseRow0.xyz, p);
    float Y = dot(inverseRow1.xyz, p);
    float Z = dot(inverseRow2.xyz, p);
    if (abs(Z) < 0.000001) discard;
    vec2 q = vec2(X, Y) / Z / sizes.xy;
    if (q.x < 0.0 || q.y < 0.0 || q.x > 1.0 || q.y > 1.0) discard;
    int o = int(options.x + 0.5);
    vec2 e = q;
    if (o == 1) e = vec2(q.y, 1.0 - q.x);
    else if (o == 2) e = vec2(1.0 - q.x, 1.0 - q.y);
    else if (o == 3) e = vec2(1.0 - q.y, q.x);
    if (e.x < 0.0 || e.y < 0.0 || e.x > 1.0 || e.y > 1.0) discard;
    int m = int(options.y + 0.5);
    vec4 c;
    if (m == 1 || m == 2) {
        vec2 E = sizes.zw;
        ivec2 size = ivec2(E + 0.5);
        vec2 P = e * E - 0.5;
        vec2 B = floor(P);
        vec2 f = P - B;
        vec4 sum = vec4(0.0);
        float weights = 0.0;
        for (int j = -1; j <= 2; ++j) {
            for (int i = -1; i <= 2; ++i) {
                float w = m == 1 ? cubicWeight(float(i) - f.x) * cubicWeight(float(j) - f.y)
                                 : lanczos2Weight(float(i) - f.x) * lanczos2Weight(float(j) - f.y);
                sum += w * texel(ivec2(B) + ivec2(i, j), size);
                weights += w;
            }
        }
        c = sum / max(weights, 0.00001);
    } else {
        c = texture(image, e);
    }
    colour = vec4(clamp(c.rgb, 0.0, 1.0), 1.0);
}
)";

// Builds the program in the current context; the log of what failed, else none.
std::optional<std::string> 建立程序(QOpenGLShaderProgram& program, const std::string& fragment) {
    if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader))
        return "vertex shader: " + program.log().toStdString();
    if (!program.addShaderFromSourceCode(QOpenGLShader::Fragment, QByteArray::fromStdString(fragment)))
        return "fragment shader: " + program.log().toStdString();
    if (!program.link()) return "link: " + program.log().toStdString();
    return std::nullopt;
}

QOpenGLFunctions_3_3_Core* 核心函数(QOpenGLContext* context) {
    if (!context) return nullptr;
    // Compared as a pair, major first: 4.1 passes and 3.2 does not. The functions object belongs
    // to the context, so no caller deletes it.
    if (context->format().version() < qMakePair(3, 3)) return nullptr;
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
    if (!gl || !gl->initializeOpenGLFunctions()) return nullptr;
    return gl;
}

std::string 版本文字(const QSurfaceFormat& f) {
    return std::to_string(f.majorVersion()) + "." + std::to_string(f.minorVersion());
}

}  // namespace

void 专业GPU稳定预览视图::设置默认OpenGL格式() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
}

namespace {

专业GPU稳定预览视图::探测结果 探测() {
    专业GPU稳定预览视图::探测结果 r;
    // Platforms without a composited window surface cannot host an OpenGL widget.
    const QString platform = QGuiApplication::platformName();
    // Tested by name before any context is made, because a context on an offscreen surface may
    // succeed where a widget still cannot be composited.
    for (const char* name : {"offscreen", "minimal", "vnc", "linuxfb"}) {
        if (platform == QLatin1String(name)) {
            r.原因 = "the " + platform.toStdString() + " platform cannot host OpenGL widgets";
            return r;
        }
    }
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat::defaultFormat());
    if (!context.create()) {
        r.原因 = "no OpenGL context could be made";
        return r;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        r.原因 = "the OpenGL context cannot be made current";
        return r;
    }
    if (auto* gl = 核心函数(&context)) {
        if (const auto* name = gl->glGetString(GL_RENDERER)) r.渲染器 = reinterpret_cast<const char*>(name);
        // Lives only in this branch, so its GL objects are freed before doneCurrent, while the
        // context is still current.
        QOpenGLShaderProgram program;
        if (auto error = 建立程序(program, kFragmentShader))
            r.原因 = "the shader program does not build: " + *error;
        else
            r.可用 = true;
    } else {
        r.原因 = "OpenGL " + 版本文字(context.format()) + " has no 3.3 core profile";
    }
    context.doneCurrent();
    return r;
}

}  // namespace

const 专业GPU稳定预览视图::探测结果& 专业GPU稳定预览视图::探测OpenGL() {
    // Initialised on the first call, which therefore needs a running QGuiApplication; later calls
    // return the same answer and log nothing.
    static const 探测结果 result = [] {
        探测结果 r = 探测();
        if (r.可用)
            logInfo(gpuLog(), "OpenGL preview available (%s)", r.渲染器.c_str());
        else
            logWarning(gpuLog(), "OpenGL preview unavailable, the standard preview is used: %s", r.原因.c_str());
        return r;
    }();
    return result;
}

专业GPU稳定预览视图::专业GPU稳定预览视图(QWidget* parent, std::optional<std::string> 片段着色器)
    : QOpenGLWidget(parent), 片段着色器_(std::move(片段着色器)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);   // the overlays above take the pointer
}

专业GPU稳定预览视图::~专业GPU稳定预览视图() { 释放GL(); }

void 专业GPU稳定预览视图::释放GL() {
    // Besides saving work, this early return keeps the context current when initializeGL calls in
    // with nothing to release: doneCurrent below would take it away.
    if (!程序_ && !vao_ && !纹理_) return;
    makeCurrent();
    delete 程序_;
    程序_ = nullptr;
    if (vao_) vao_->destroy();
    delete vao_;
    vao_ = nullptr;
    if (纹理_ && gl_) gl_->glDeleteTextures(1, &纹理_);
    纹理_ = 0;
    纹理宽_ = 纹理高_ = 0;
    gl_ = nullptr;
    doneCurrent();
    待上传_ = 帧_.has_value();
}

void 专业GPU稳定预览视图::失败(const std::string& 原因) {
    // Later failures are dropped, so the owner is told at most once and 故障_ keeps the first cause.
    if (故障_) return;
    故障_ = 原因;
    logWarning(gpuLog(), "OpenGL preview failed, the standard preview takes over: %s", 原因.c_str());
    // Told after the paint, so the owner may hide or replace this view.
    QMetaObject::invokeMethod(
        this, [this] { if (出现故障) 出现故障(*故障_); }, Qt::QueuedConnection);
}

void 专业GPU稳定预览视图::initializeGL() {
    释放GL();
    QOpenGLContext* ctx = context();
    gl_ = 核心函数(ctx);
    if (!gl_) {
        失败("OpenGL " + (ctx ? 版本文字(ctx->format()) : std::string("?")) + " has no 3.3 core profile");
        return;
    }
    // Moving the widget to another top-level window can replace its context; the objects have to
    // go while the old one still exists, and initializeGL then runs again.
    QObject::connect(ctx, &QOpenGLContext::aboutToBeDestroyed, this, [this] { 释放GL(); });
    程序_ = new QOpenGLShaderProgram;
    if (auto error = 建立程序(*程序_, 片段着色器_.value_or(kFragmentShader))) {
        delete 程序_;
        程序_ = nullptr;
        失败("the shader program does not build: " + *error);
        return;
    }
    // The strip has no vertex buffers, yet the core profile refuses to draw without a vertex array
    // bound.
    vao_ = new QOpenGLVertexArrayObject;
    vao_->create();
    gl_->glGenTextures(1, &纹理_);
    gl_->glBindTexture(GL_TEXTURE_2D, 纹理_);
    // The default minifying filter expects mipmaps, which are never made here; without this the
    // texture would be incomplete and sample as black.
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Outside the frame the samples are zero.
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const float border[4] = {0, 0, 0, 0};
    gl_->glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    待上传_ = 帧_.has_value();
}

void 专业GPU稳定预览视图::显示帧(const PlayerFrame& 帧, const 绘制方式& 方式) {
    // Time alone is not enough: a frame with the same time but other pixel memory has to be
    // uploaded. A true repeat leaves 待上传_ as it is, so changing only the transform costs no
    // upload.
    const bool same = 帧_ && 帧_->time == 帧.time && 帧_->bgra.data == 帧.bgra.data;
    if (same) {
        方式_ = 方式;
        计数_.重复();
        update();
        return;
    }
    // A frame still waiting for its paint is painted now where the window
    // allows it (Qt may still defer the paint while the last one is on its
    // way to the screen), so that a late main thread skips as few as it can.
    if (待绘制新帧_ && isVisible() && !故障_) repaint();
    // Assigned after the repaint above, which must still draw the previous frame with its own 方式_.
    帧_ = 帧;
    方式_ = 方式;
    待上传_ = true;
    待绘制新帧_ = true;
    计数_.新帧(帧.time);
    update();
}

// The texture and its size are kept for a next frame of the same size, and 已绘制新帧_ keeps its total.
void 专业GPU稳定预览视图::清除帧() {
    帧_.reset();
    待上传_ = false;
    待绘制新帧_ = false;
    计数_.重置帧状态();
    update();
}

void 专业GPU稳定预览视图::paintGL() {
    if (!gl_) return;
    // Cleared before the checks, so that each early return after it leaves a black view.
    gl_->glClearColor(0, 0, 0, 1);
    gl_->glClear(GL_COLOR_BUFFER_BIT);
    if (故障_ || !程序_ || !帧_) return;
    const cv::Mat& m = 帧_->bgra;
    // The upload below reads four bytes a pixel, so another matrix type would be misread.
    if (m.empty() || m.type() != CV_8UC4) return;
    gl_->glActiveTexture(GL_TEXTURE0);
    gl_->glBindTexture(GL_TEXTURE_2D, 纹理_);
    if (待上传_) {
        // Rows may be padded: the row length comes from the frame's stride.
        gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // In pixels, not bytes: a row of 1918 pixels stored in 7680 bytes gives 1920.
        gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<int>(m.step[0] / 4));
        // Storage is allocated only when the size changes; frames of equal size overwrite it in
        // place.
        if (m.cols != 纹理宽_ || m.rows != 纹理高_) {
            gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m.cols, m.rows, 0, GL_BGRA, GL_UNSIGNED_BYTE, m.data);
            纹理宽_ = m.cols;
            纹理高_ = m.rows;
        } else {
            gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m.cols, m.rows, GL_BGRA, GL_UNSIGNED_BYTE, m.data);
        }
        // This setting outlives the call in the context and would skew a later upload with another
        // stride.
        gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        待上传_ = false;
    }
    const auto params = 专业GPU预览规则::计算着色参数({方式_.正向变换, 方式_.内容宽, 方式_.内容高, m.cols, m.rows,
                                                      方式_.方向, 方式_.重采样, devicePixelRatioF(), double(width()),
                                                      double(height())});
    // 待绘制新帧_ stays set, so the frame counts as drawn once a later paint has a usable transform.
    if (!params) return;   // no inverse: nothing to draw
    程序_->bind();
    程序_->setUniformValue("image", 0);
    // The shader takes the dot product of the first three values of each row with (x, y, 1) and
    // divides by the third result; the fourth value goes unread.
    const auto& r = params->逆矩阵行;
    程序_->setUniformValue("inverseRow0", r[0][0], r[0][1], r[0][2], r[0][3]);
    程序_->setUniformValue("inverseRow1", r[1][0], r[1][1], r[1][2], r[1][3]);
    程序_->setUniformValue("inverseRow2", r[2][0], r[2][1], r[2][2], r[2][3]);
    // The last two are the stored frame's size, from which the cubic and Lanczos filters pick
    // their sixteen texels: at width 1920, e.x = 0.5 gives 959.5, so columns 958 to 961.
    程序_->setUniformValue("sizes", params->尺寸[0], params->尺寸[1], params->尺寸[2], params->尺寸[3]);
    // With orientation index 1 the upright top left (0, 0) is read at (0, 1), the start of the
    // last stored row.
    程序_->setUniformValue("options", params->选项[0], params->选项[1], params->选项[2], params->选项[3]);
    程序_->setUniformValue("outputSize", params->输出尺寸[0], params->输出尺寸[1]);
    vao_->bind();
    gl_->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    vao_->release();
    程序_->release();
    // A repaint of the same frame, after a resize for instance, does not count again.
    if (待绘制新帧_) {
        ++已绘制新帧_;
        待绘制新帧_ = false;
    }
}

}  // namespace velmora
