#pragma once
// The summary of a finished array of frame results, for callers that hold
// the whole run rather than a streaming accumulator.

#include <cstdint>
#include <vector>

#include "tracking/parity/PellmarkParity帧结果.h"
#include "tracking/parity/PellmarkParity运行摘要.h"

namespace velmora::PellmarkParity诊断汇总 {

PellmarkParity运行摘要 汇总(const std::vector<PellmarkParity帧结果>& 帧结果, int64_t 总帧数, bool 反向,
                            PellmarkParity运行模型 运行模型, double 最大处理耗时);

}  // namespace velmora::PellmarkParity诊断汇总
