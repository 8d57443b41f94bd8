#pragma once
// The formal identity of a whole-frame result, as batch runs compare and
// de-duplicate it: which material, which version of its source, which range,
// and which render plan for them.

#include <string>

#include "platform/core/uuid.h"

namespace velmora {

struct 全局稳定正式结果身份 {
    Uuid 素材ID;
    std::string 源文件指纹摘要;
    Uuid 稳定区域修订ID;
    std::string RenderPlan身份摘要;

    friend bool operator==(const 全局稳定正式结果身份&, const 全局稳定正式结果身份&) = default;
};

}  // namespace velmora
