/*
 * Answers a time query with a stabilization matrix and the edge-fill figures. The constructor
 * builds the trajectory cache from the stored inputs and copies its fill figures; 查询 only reads
 * that state. It sets the figures, marks whether a tracking result covers the time, then asks the
 * cache before computing directly.
 */
#include "stabilization/core/正式稳定轨迹查询服务.h"

#include <cmath>

#include "tracking/core/跟踪轨迹查询器.h"

namespace velmora {

正式稳定轨迹查询服务::正式稳定轨迹查询服务(Uuid 素材ID, std::string 轨迹版本, std::vector<跟踪结果> 跟踪结果数组,
                                           目标稳定内容尺寸 内容尺寸, 目标稳定分量开关 开关, 目标稳定防抖模式 模式,
                                           目标稳定锚点 目标锚点)
    : 素材ID_(素材ID),
      轨迹版本_(std::move(轨迹版本)),
      跟踪结果数组_(std::move(跟踪结果数组)),
      内容尺寸_(内容尺寸),
      开关_(开关),
      模式_(模式),
      目标锚点_(目标锚点) {
    // Reads the members, not the parameters, since the tracking results were already moved into
    // 跟踪结果数组_.
    缓存_.emplace(跟踪结果数组_, 开关_, 模式_, 目标锚点_, 内容尺寸_.宽, 内容尺寸_.高);
    固定边缘填充倍率_ = 缓存_->固定边缘填充倍率();
    边缘填充结果_ = 缓存_->边缘填充结果();
}

正式稳定查询结果 正式稳定轨迹查询服务::查询(double t) const {
    正式稳定查询结果 r;
    r.SourcePTS = t;
    r.固定边缘填充倍率 = 固定边缘填充倍率_;
    r.所需边缘填充倍率 = 边缘填充结果_.所需倍率;
    r.边缘填充是否达到上限 = 边缘填充结果_.是否达到上限;
    if (!std::isfinite(t)) return r;

    // In range exactly when the trajectory query would say so: within the tracked span, widened by the tolerance.
    const 跟踪结果* covering = nullptr;
    for (const auto& result : 跟踪结果数组_) {
        if (t >= result.开始跟踪时间() - 跟踪轨迹查询器::时间容差 && t <= result.结束跟踪时间() + 跟踪轨迹查询器::时间容差) {
            covering = &result;
            break;
        }
    }
    // Set before the cache is asked, so a cached matrix can come with false here.
    r.位于有效稳定范围 = covering != nullptr;

    if (缓存_) {
        if (auto m = 缓存_->变换(t, 内容尺寸_.宽, 内容尺寸_.高)) {
            r.最终矩阵 = *m;
            return r;
        }
    }
    const double W = 内容尺寸_.宽, H = 内容尺寸_.高;
    if (!covering || !std::isfinite(W) || !std::isfinite(H) || !(W > 0) || !(H > 0)) return r;
    r.最终矩阵 = 目标稳定变换计算器::实时变换(covering, 开关_, 目标锚点_, t, W, H, 目标稳定变换计算器::标准旋转强度,
                                               目标稳定变换计算器::标准透视强度,
                                               开关_.填充边缘 ? 固定边缘填充倍率_ : 1.0);
    return r;
}

}  // namespace velmora
