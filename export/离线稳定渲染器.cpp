#include "export/离线稳定渲染器.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "export/导出错误.h"
#include "export/导出视频方向信息.h"
#include "stabilization/core/稳定变换连续插值器.h"

namespace velmora {

namespace {

// The matrix maps continuous coordinates (pixel corners on whole numbers);
// OpenCV addresses pixel centres, half a pixel further in.
cv::Matx33d 像素中心矩阵(const 目标稳定仿射变换& m) {
    const cv::Matx33d M(m.a, m.c, m.tx, m.b, m.d, m.ty, m.m13, m.m23, m.m33);
    const cv::Matx33d toCorner(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
    const cv::Matx33d toCentre(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
    return toCentre * M * toCorner;
}

// `from` at the top left of `into`, the rest filled with `value`.
void covered(const cv::Mat& from, cv::Mat& into, double value) {
    into.setTo(cv::Scalar::all(value));
    const cv::Rect common(0, 0, std::min(into.cols, from.cols), std::min(into.rows, from.rows));
    from(common).copyTo(into(common));
}

}  // namespace

离线稳定渲染器::离线稳定渲染器(double 宽, double 高) : 宽_(导出画面边长(宽)), 高_(导出画面边长(高)) {}

cv::Mat 离线稳定渲染器::渲染(const cv::Mat& 源画面, const PreferredTransform& 方向, const 目标稳定仿射变换& 矩阵) {
    const uint32_t orientation = 导出CoreImage方向::从变换(方向.a, 方向.b);
    const cv::Mat oriented = 导出CoreImage方向::应用(源画面, orientation);
    return 应用稳定矩阵(拉伸后矩阵(orientation, 矩阵), oriented);
}

目标稳定仿射变换 离线稳定渲染器::拉伸后矩阵(uint32_t orientation, const 目标稳定仿射变换& 矩阵) const {
    if (像素宽高比_ == 1) return 矩阵;
    // The stretch along the stored rows, which run vertically after a quarter turn.
    const bool turned = orientation == 6 || orientation == 8;
    const double sx = turned ? 1 : 像素宽高比_, sy = turned ? 像素宽高比_ : 1;
    目标稳定仿射变换 m = 矩阵;
    m.a *= sx;
    m.b *= sx;
    m.m13 *= sx;
    m.c *= sy;
    m.d *= sy;
    m.m23 *= sy;
    return m;
}

Yuv420Picture 离线稳定渲染器::渲染YUV(const Yuv420Picture& 源画面, const PreferredTransform& 方向,
                                      const 目标稳定仿射变换& 矩阵) {
    if (源画面.y.empty() || 宽_ % 2 != 0 || 高_ % 2 != 0) 抛出导出错误(导出错误::渲染失败);
    const uint32_t orientation = 导出CoreImage方向::从变换(方向.a, 方向.b);
    const 目标稳定仿射变换 m = 拉伸后矩阵(orientation, 矩阵);
    const int cw = 宽_ / 2, ch = 高_ / 2;
    Yuv420Picture out;
    out.fullRange = 源画面.fullRange;
    // The encoder's pictures are read as left-sited: other sitings are
    // resampled onto it by the warp.
    out.siting = ChromaSiting::left;
    const double black = 源画面.fullRange ? 0 : 16;
    if (orientation == 1 && 源画面.siting == ChromaSiting::left &&
        稳定变换连续插值器::最大分量差(m, 目标稳定仿射变换::单位) <= 1e-12) {
        if (源画面.y.cols >= 宽_ && 源画面.y.rows >= 高_) {
            out.y = 源画面.y(cv::Rect(0, 0, 宽_, 高_));
            out.u = 源画面.u(cv::Rect(0, 0, cw, ch));
            out.v = 源画面.v(cv::Rect(0, 0, cw, ch));
            out.owner = 源画面.owner;
            return out;
        }
        // A frame smaller than the first one: what it covers, on black.
        out.y = 亮度池_.取(高_, 宽_, CV_8UC1);
        out.u = 色度池_.取(ch, cw, CV_8UC1);
        out.v = 色度池_.取(ch, cw, CV_8UC1);
        covered(源画面.y, out.y, black);
        covered(源画面.u, out.u, 128);
        covered(源画面.v, out.v, 128);
        return out;
    }
    if (!m.是否有限()) 抛出导出错误(导出错误::渲染失败);
    const bool affine = m.m13 == 0 && m.m23 == 0 && m.m33 != 0;
    // The stored picture's continuous coordinates to the oriented one's
    // (the turns of 导出CoreImage方向::应用), then the matrix.
    const double W = 源画面.y.cols, H = 源画面.y.rows;
    cv::Matx33d turn = cv::Matx33d::eye();
    switch (orientation) {
    case 6: turn = cv::Matx33d(0, -1, H, 1, 0, 0, 0, 0, 1); break;
    case 3: turn = cv::Matx33d(-1, 0, W, 0, -1, H, 0, 0, 1); break;
    case 8: turn = cv::Matx33d(0, 1, 0, -1, 0, W, 0, 0, 1); break;
    default: break;
    }
    const cv::Matx33d M = cv::Matx33d(m.a, m.c, m.tx, m.b, m.d, m.ty, m.m13, m.m23, m.m33) * turn;
    // Sample positions in continuous luma coordinates: a luma pixel's
    // centre lies half a pixel in, a chroma sample where its siting says.
    const cv::Matx33d luma(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
    const auto chromaSites = [](ChromaSiting siting) {
        const double ox = siting == ChromaSiting::centre ? 1 : 0.5;
        const double oy = siting == ChromaSiting::topLeft ? 0.5 : 1;
        return cv::Matx33d(2, 0, ox, 0, 2, oy, 0, 0, 1);
    };
    out.y = 亮度池_.取(高_, 宽_, CV_8UC1);
    out.u = 色度池_.取(ch, cw, CV_8UC1);
    out.v = 色度池_.取(ch, cw, CV_8UC1);
    变换平面(源画面.y, luma.inv() * M * luma, affine, black, out.y);
    const cv::Matx33d c = chromaSites(out.siting).inv() * M * chromaSites(源画面.siting);
    变换平面(源画面.u, c, affine, 128, out.u);
    变换平面(源画面.v, c, affine, 128, out.v);
    return out;
}

void 离线稳定渲染器::变换平面(const cv::Mat& 源, const cv::Matx33d& centre, bool 仿射, double black, cv::Mat& out) {
    if (仿射) {
        const double w = centre(2, 2);
        const cv::Matx23d forward(centre(0, 0) / w, centre(0, 1) / w, centre(0, 2) / w, centre(1, 0) / w,
                                  centre(1, 1) / w, centre(1, 2) / w);
        const double det = forward(0, 0) * forward(1, 1) - forward(0, 1) * forward(1, 0);
        if (!std::isfinite(det) || det == 0) 抛出导出错误(导出错误::渲染失败);
        cv::Matx23d inverse;
        cv::invertAffineTransform(forward, inverse);
        for (int i = 0; i < 6; ++i)
            if (!std::isfinite(inverse.val[i])) 抛出导出错误(导出错误::渲染失败);
        cv::warpAffine(源, out, cv::Mat(inverse), out.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar::all(black));
        return;
    }
    cv::Matx33d inverse;
    if (cv::invert(centre, inverse, cv::DECOMP_LU) == 0) 抛出导出错误(导出错误::渲染失败);
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(inverse.val[i])) 抛出导出错误(导出错误::渲染失败);
    cv::warpPerspective(源, out, cv::Mat(inverse), out.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT, cv::Scalar::all(black));
}

void 离线稳定渲染器::设置像素宽高比(double 比) {
    if (!std::isfinite(比) || 比 <= 0) 抛出导出错误(导出错误::渲染失败);
    像素宽高比_ = 比;
}

cv::Mat 离线稳定渲染器::应用稳定矩阵(const 目标稳定仿射变换& 矩阵, const cv::Mat& 定向画面) {
    if (稳定变换连续插值器::最大分量差(矩阵, 目标稳定仿射变换::单位) <= 1e-12) {
        if (定向画面.cols >= 宽_ && 定向画面.rows >= 高_) return 定向画面(cv::Rect(0, 0, 宽_, 高_));
        // A frame smaller than the first one: what it covers, on black.
        cv::Mat out = 池_.取(高_, 宽_);
        covered(定向画面, out, 0);
        return out;
    }
    if (!矩阵.是否有限()) 抛出导出错误(导出错误::渲染失败);
    cv::Mat out = 池_.取(高_, 宽_);
    // Without perspective terms the affine warp samples the same positions
    // and costs about a third less per pixel.
    const bool affine = 矩阵.m13 == 0 && 矩阵.m23 == 0 && 矩阵.m33 != 0;
    变换平面(定向画面, 像素中心矩阵(矩阵), affine, 0, out);
    return out;
}

}  // namespace velmora
