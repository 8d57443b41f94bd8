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

    // Fingerprint digest, range revision and plan digest joined by "|"; the
    // material is not part of it (the export queue's key adds it).
    std::string 去重键() const { return 源文件指纹摘要 + "|" + 稳定区域修订ID.text() + "|" + RenderPlan身份摘要; }

    friend bool operator==(const 全局稳定正式结果身份&, const 全局稳定正式结果身份&) = default;
};

}  // namespace velmora
