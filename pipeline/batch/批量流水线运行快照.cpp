/*
 * Builds the frozen record of a batch run and derives changed copies from it, leaving an existing
 * record untouched.
 */
#include "pipeline/batch/批量流水线运行快照.h"

namespace velmora {

批量流水线运行快照 批量流水线运行快照::创建(Uuid 运行ID, std::vector<Uuid> 素材ID数组, 批量处理策略 处理策略,
                                            bool 自动导出, std::optional<std::filesystem::path> 输出目录,
                                            稳定配置快照 稳定配置, 导出产品设置 导出参数, 日期 创建时间) {
    // The three version stamps are not set below; they keep the values of their member
    // initializers.
    批量流水线运行快照 s;
    s.运行ID = 运行ID;
    s.素材ID数组 = std::move(素材ID数组);
    s.处理策略 = 处理策略;
    s.自动导出 = 自动导出;
    s.输出目录 = std::move(输出目录);
    s.稳定配置 = std::move(稳定配置);
    s.导出参数 = std::move(导出参数);
    s.创建时间 = 创建时间;
    return s;
}

批量流水线运行快照 批量流水线运行快照::替换输出目录(std::optional<std::filesystem::path> 目录) const {
    批量流水线运行快照 copy = *this;
    copy.输出目录 = std::move(目录);
    return copy;
}

}  // namespace velmora
