#pragma once
// Which picture the preview takes for a material: for target stabilization
// the binding built from the material, for whole-frame stabilization the
// preference gated on whether a current render plan exists.

#include <optional>

#include "model/素材模型.h"
#include "platform/core/uuid.h"
#include "stabilization/values/目标稳定预览模式.h"
#include "stabilization/values/稳定配置快照.h"

namespace velmora {

struct 素材预览显示绑定 {
    std::optional<Uuid> 素材ID;
    目标稳定预览模式 显示模式 = 目标稳定预览模式::原视频;
    std::optional<稳定配置快照> 稳定预览配置;

    素材预览显示绑定() = default;
    explicit 素材预览显示绑定(const 素材模型* 素材);

    friend bool operator==(const 素材预览显示绑定&, const 素材预览显示绑定&) = default;
};

namespace 整画面预览显示偏好服务 {

目标稳定预览模式 有效显示模式(const 素材模型& 素材, bool 存在有效计划);
// True when the choice applies; stores it only in global mode with a plan.
bool 设置显示模式(目标稳定预览模式 模式, 素材模型& 素材, bool 存在有效计划);
bool 切换到稳定后(素材模型& 素材, bool 存在有效计划);

}  // namespace 整画面预览显示偏好服务

}  // namespace velmora
