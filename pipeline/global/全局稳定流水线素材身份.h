#pragma once
// A material as the global analysis adapter sees it now: which material,
// which source file, which mode.

#include <filesystem>

#include "model/稳定模式.h"
#include "platform/core/uuid.h"

namespace velmora {

struct 全局稳定流水线素材身份 {
    Uuid 素材ID;
    std::filesystem::path 源URL;
    velmora::稳定模式 稳定模式 = velmora::稳定模式::global;

    friend bool operator==(const 全局稳定流水线素材身份&, const 全局稳定流水线素材身份&) = default;
};

}  // namespace velmora
