#pragma once
// The refusals the long-term and parity benches share before a run: a missing file, and a
// material or segment without a usable target ("素材文件不存在", "当前片段缺少合法目标框或初始化时间").

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "model/素材模型.h"
#include "model/跟踪片段模型.h"

namespace velmora {

inline std::optional<std::string> 目标片段启动拒绝原因(const 素材模型& 素材, const 跟踪片段模型& 片段) {
    std::error_code ec;
    if (!std::filesystem::exists(素材.文件URL, ec)) return "素材文件不存在";
    if (!素材.是否目标稳定() || !片段.跟踪框 || !片段.初始化时间 || !片段.目标初始化有效()) {
        return "当前片段缺少合法目标框或初始化时间";
    }
    return std::nullopt;
}

}  // namespace velmora
