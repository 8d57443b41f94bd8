#pragma once
// What the coordinator, the analysis adapter's users and the auto-export
// pipeline use of the application state beyond what the batch queues use:
// the stopwatch, the current material, the project export folder, and the
// lazily made pipeline objects (which the application state keeps for the
// life of the process). Main thread only.

#include <filesystem>
#include <optional>

#include "pipeline/batch/批量流水线应用接口.h"

namespace velmora {

class 当前批次处理计时;
class 全局稳定流水线分析适配器;
class 全局稳定自动导出流水线;
class 双队列流水线协调器;

class 协调应用接口 : public 批量流水线应用接口 {
public:
    virtual 当前批次处理计时& 批次计时() = 0;
    virtual std::optional<Uuid> 当前素材ID() const = 0;
    // The session's project export folder for a location the user chose:
    // the one made earlier when it is that location or lies directly in it
    // and still is a folder, else a new "稳定导出_yyyyMMdd_HHmmss" folder in
    // the location. Throws 导出批次目录异常 when none can be made.
    virtual std::filesystem::path 准备项目导出目录(const std::filesystem::path& 位置) = 0;
    virtual 全局稳定流水线分析适配器& 全局稳定分析适配器() = 0;
    virtual 全局稳定自动导出流水线& 全局稳定自动导出状态() = 0;
    virtual 双队列流水线协调器& 双队列流水线() = 0;
};

}  // namespace velmora
