#pragma once
// The export's per-frame question: the final stabilization matrix at a source
// presentation time, with the edge-fill figures the export reports. Built once
// per export job (the trajectory cache is built here, never per frame); an
// immutable value afterwards, so queries may run on any thread.

#include <optional>
#include <string>
#include <vector>

#include "model/跟踪结果.h"
#include "platform/core/uuid.h"
#include "stabilization/core/目标稳定轨迹缓存.h"

namespace velmora {

struct 正式稳定查询结果 {
    double SourcePTS = 0;
    目标稳定仿射变换 最终矩阵;
    double 固定边缘填充倍率 = 1;
    double 所需边缘填充倍率 = 1;
    bool 边缘填充是否达到上限 = false;
    bool 位于有效稳定范围 = false;
    std::string 坐标空间 = "DisplayOrientedSource";

    friend bool operator==(const 正式稳定查询结果&, const 正式稳定查询结果&) = default;
};

struct 目标稳定内容尺寸 {
    double 宽 = 0;
    double 高 = 0;
    friend bool operator==(const 目标稳定内容尺寸&, const 目标稳定内容尺寸&) = default;
};

class 正式稳定轨迹查询服务 {
public:
    正式稳定轨迹查询服务(Uuid 素材ID, std::string 轨迹版本, std::vector<跟踪结果> 跟踪结果数组, 目标稳定内容尺寸 内容尺寸,
                         目标稳定分量开关 开关, 目标稳定防抖模式 模式, 目标稳定锚点 目标锚点);

    // Never fails: from the cache when it answers, else straight from the
    // first tracking result that covers t, else the identity.
    正式稳定查询结果 查询(double SourcePTS) const;

    const Uuid& 素材ID() const { return 素材ID_; }
    const std::string& 轨迹版本() const { return 轨迹版本_; }
    const std::vector<跟踪结果>& 跟踪结果数组() const { return 跟踪结果数组_; }
    const 目标稳定内容尺寸& 内容尺寸() const { return 内容尺寸_; }
    const 目标稳定分量开关& 开关() const { return 开关_; }
    目标稳定防抖模式 模式() const { return 模式_; }
    const 目标稳定锚点& 目标锚点() const { return 目标锚点_; }
    const std::optional<目标稳定轨迹缓存>& 缓存() const { return 缓存_; }
    double 固定边缘填充倍率() const { return 固定边缘填充倍率_; }
    const 目标稳定变换计算器::边缘填充结果& 边缘填充结果() const { return 边缘填充结果_; }

private:
    Uuid 素材ID_;
    std::string 轨迹版本_;
    std::vector<跟踪结果> 跟踪结果数组_;
    目标稳定内容尺寸 内容尺寸_;
    目标稳定分量开关 开关_;
    目标稳定防抖模式 模式_;
    目标稳定锚点 目标锚点_;
    std::optional<目标稳定轨迹缓存> 缓存_;
    double 固定边缘填充倍率_ = 1;
    目标稳定变换计算器::边缘填充结果 边缘填充结果_;
};

}  // namespace velmora
