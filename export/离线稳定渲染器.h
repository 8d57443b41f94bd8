#pragma once
// Turns one decoded source picture into one stabilized picture of the render
// size: orient it by the track's display transform, then warp it by the
// frame's stabilization matrix. The matrix works on pixel coordinates of the
// oriented picture (origin top left, y down, pixel corners on whole numbers);
// the render keeps the area [0, width) x [0, height) of that space, so an odd
// displayed size loses its last column or row on both the copy and the warp path.

#include <opencv2/core.hpp>

#include "export/导出画面缓冲池.h"
#include "platform/media/media_probe.h"
#include "platform/media/yuv_picture.h"
#include "stabilization/core/目标稳定仿射变换.h"

namespace velmora {

class 离线稳定渲染器 {
public:
    // Throws 导出异常(渲染失败) for a size that is not finite or not positive.
    离线稳定渲染器(double 宽, double 高);

    // A picture of the render size. A matrix within 1e-12 of the identity
    // (largest component difference) copies the oriented picture; any other
    // goes through the perspective warp. Uncovered pixels are black.
    // Throws 渲染失败 for a matrix that is not finite or not invertible.
    cv::Mat 渲染(const cv::Mat& 源画面, const PreferredTransform& 方向, const 目标稳定仿射变换& 矩阵);

    // The same picture as 渲染 on 4:2:0 planes: each plane warped once by
    // the orientation, the pixel-aspect stretch and the matrix together, the
    // chroma planes by that matrix carried from the source's chroma sites
    // to left-sited ones (what the encoder's pictures are read as); what no
    // source covers is black in the picture's range. The result has the
    // render size (even, so its chroma is exactly half) and the source's
    // range; its planes come from a pool (or are views of the source's
    // when an upright left-sited picture is copied) and stay valid while held.
    // Throws 渲染失败 as 渲染.
    Yuv420Picture 渲染YUV(const Yuv420Picture& 源画面, const PreferredTransform& 方向, const 目标稳定仿射变换& 矩阵);

    // Stored pixels that are not square (width : height of one pixel): the
    // oriented picture is stretched along its stored rows before the matrix
    // applies, so the matrix works on the displayed shape.
    void 设置像素宽高比(double 比);

    // The warp on an already oriented picture.
    cv::Mat 应用稳定矩阵(const 目标稳定仿射变换& 矩阵, const cv::Mat& 定向画面);

    int 宽() const { return 宽_; }
    int 高() const { return 高_; }

private:
    // The matrix after the pixel-aspect stretch of a picture in this orientation.
    目标稳定仿射变换 拉伸后矩阵(uint32_t 方向, const 目标稳定仿射变换& 矩阵) const;
    // One plane warped by `centre` (the matrix in the plane's pixel-centre
    // coordinates, source to output) into `out`, uncovered samples `black`.
    static void 变换平面(const cv::Mat& 源, const cv::Matx33d& centre, bool 仿射, double black, cv::Mat& out);

    int 宽_;
    int 高_;
    double 像素宽高比_ = 1;
    导出画面缓冲池 池_;
    导出画面缓冲池 亮度池_;
    导出画面缓冲池 色度池_;
};

}  // namespace velmora
