#pragma once
// One-call planar tracking from a reference gray frame to a current one (features in the target,
// forward-backward flow, a RANSAC homography, the target projected through it), with its
// configuration, failure reasons and result, and the box and pixel conversions of the benches.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "model/归一化跟踪框.h"
#include "native/vlm_native.h"
#include "platform/core/json.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/planar/平面几何.h"

namespace velmora {

enum class 平面跟踪单步失败原因 {
    OpenCV核心不可用,
    输入帧无效,
    目标区域无效,
    目标特征不足,
    前后向有效对应不足,
    单应性估计失败,
    投影四边形无效,
    未知,
};

template <>
struct EnumRaw<平面跟踪单步失败原因> {
    using E = 平面跟踪单步失败原因;
    static constexpr std::array table{
        std::pair{E::OpenCV核心不可用, std::string_view("OpenCV核心不可用")},
        std::pair{E::输入帧无效, std::string_view("输入帧无效")},
        std::pair{E::目标区域无效, std::string_view("目标区域无效")},
        std::pair{E::目标特征不足, std::string_view("目标特征不足")},
        std::pair{E::前后向有效对应不足, std::string_view("前后向有效对应不足")},
        std::pair{E::单应性估计失败, std::string_view("单应性估计失败")},
        std::pair{E::投影四边形无效, std::string_view("投影四边形无效")},
        std::pair{E::未知, std::string_view("未知")},
    };
};

struct 平面跟踪单步配置 {
    int64_t 最大特征点数 = 80;
    int64_t 每格最大特征点数 = 8;
    double 特征最小间距 = 7.0;
    int64_t 网格行数 = 4;
    int64_t 网格列数 = 4;
    int64_t 光流窗口半径 = 4;
    int64_t 金字塔层数 = 3;
    int64_t 光流迭代次数 = 8;
    double 前后向误差阈值 = 1.75;
    double RANSAC残差阈值 = 3.5;
    int64_t 最小内点数 = 4;
    double 最小投影面积 = 16.0;

    static const 平面跟踪单步配置& 默认();
    friend bool operator==(const 平面跟踪单步配置&, const 平面跟踪单步配置&) = default;
};

struct 平面跟踪单步结果 {
    bool 是否成功 = false;
    std::optional<平面跟踪单步失败原因> 失败原因;
    std::vector<double> 单应性矩阵行优先;
    平面四边形 参考四边形;
    std::optional<平面四边形> 投影四边形;
    int64_t 检测特征数 = 0;
    int64_t 跟踪特征数 = 0;
    int64_t 前后向有效数 = 0;
    int64_t 单应性对应数 = 0;
    int64_t 内点数 = 0;
    double 内点率 = 0;
    double 重投影误差 = 0;
    int64_t 工作宽度 = 0;
    int64_t 工作高度 = 0;
    cv::Rect2d 目标区域;
    double 处理耗时 = 0;

    friend bool operator==(const 平面跟踪单步结果&, const 平面跟踪单步结果&) = default;
};

struct OpenCV平面单步输出 {
    bool 成功 = false;
    int64_t 失败代码 = 0;
    std::vector<double> 单应性矩阵;
    std::array<平面像素点, 4> 投影点;
    VLMOpenCVPlanarDiagnostics 诊断{};
};

namespace OpenCV平面单步桥 {
OpenCV平面单步输出 执行单步(const 跟踪工作帧& 参考帧, const 跟踪工作帧& 当前帧, const 平面跟踪单步配置& 配置,
                           const cv::Rect2d& 目标矩形);
}

namespace 平面跟踪实验核心 {
// Never throws: every problem is a failure reason.
平面跟踪单步结果 运行单步(const 跟踪工作帧& 参考帧, const 跟踪工作帧& 当前帧, const 平面跟踪单步配置& 配置,
                          const cv::Rect2d& 目标矩形);
}

namespace 平面跟踪坐标转换 {
cv::Rect2d 归一化矩形到像素(double 宽度, double 高度, const cv::Rect2d& 归一化矩形);
std::optional<归一化跟踪框> 像素矩形到归一化(double 宽度, double 高度, const cv::Rect2d& 像素矩形);
平面像素点 平移点(const 平面像素点& 点, const 平面像素点& 偏移);
}  // namespace 平面跟踪坐标转换

}  // namespace velmora
