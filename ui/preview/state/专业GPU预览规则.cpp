/*
 * Decides which renderer draws, packs one frame's geometry into the floats a shader reads, and
 * counts frames by the time between them. The rules keep no state; the counter does, and its
 * counts of gaps and repeats both depend on the time of the last new frame.
 */
#include "ui/preview/state/专业GPU预览规则.h"

#include <cmath>

#include "ui/preview/state/稳定预览变换提供器.h"

namespace velmora {

std::optional<专业GPU重采样方式> 专业GPU重采样方式从原始值(int64_t 原始值) {
    switch (原始值) {
        case 0: return 专业GPU重采样方式::双线性;
        case 1: return 专业GPU重采样方式::双三次;
        case 2: return 专业GPU重采样方式::Lanczos2;
        default: return std::nullopt;
    }
}

namespace 专业GPU预览规则 {

bool 由GPU绘制(稳定模式 模式, bool 显示稳定, bool 正在显示跟踪预览, 稳定预览渲染质量 质量, bool GPU可用) {
    if (!GPU可用 || !显示稳定 || 正在显示跟踪预览) return false;
    switch (模式) {
        case 稳定模式::global: return true;
        case 稳定模式::target: return 质量 == 稳定预览渲染质量::专业GPU;
        case 稳定模式::disabled: return false;
    }
    return false;
}

int 方向序号(视频方向 方向) { return 旋转角度(方向) / 90; }

std::optional<着色参数> 计算着色参数(const 着色输入& in) {
    const auto rows = 专业GPU稳定矩阵工具::逆矩阵行(in.正向变换);
    if (!rows) return std::nullopt;
    auto atLeast1 = [](double v) { return std::isfinite(v) && v >= 1 ? v : 1.0; };
    着色参数 out;
    out.逆矩阵行 = *rows;
    out.尺寸 = {float(atLeast1(in.内容宽)), float(atLeast1(in.内容高)), float(atLeast1(in.编码宽)),
                float(atLeast1(in.编码高))};
    out.选项 = {float(方向序号(in.方向)), float(static_cast<int>(in.重采样)),
                float(std::isfinite(in.缩放因子) && in.缩放因子 > 0 ? in.缩放因子 : 1.0), 0.0f};
    out.输出尺寸 = {float(atLeast1(in.输出宽)), float(atLeast1(in.输出高))};
    return out;
}

}  // namespace 专业GPU预览规则

void 专业GPU帧计数::新帧(const MediaTime& 时间) {
    const double s = 时间.seconds();
    // Frames at 1.00 s and 1.22 s add one to 丢帧_; 1.00 s and 1.30 s do not. A time that is not
    // finite clears 上一帧秒_, so the next frame is not measured against anything.
    if (上一帧秒_ && std::isfinite(s)) {
        const double gap = std::fabs(s - *上一帧秒_);
        if (gap > 0.25) 上一帧秒_.reset();   // a seek: no gap to count
        else if (gap > 0.2) ++丢帧_;
    }
    ++帧序号_;
    上一帧秒_ = std::isfinite(s) ? std::optional(s) : std::nullopt;
}

void 专业GPU帧计数::重复() {
    if (上一帧秒_) ++重复_;
}

void 专业GPU帧计数::重置帧状态() {
    // 帧序号_ is left alone, so frame numbers go on rising across a reset.
    上一帧秒_.reset();
    重复_ = 0;
    丢帧_ = 0;
}

}  // namespace velmora
