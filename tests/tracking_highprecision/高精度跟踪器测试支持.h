#pragma once
// What the high-precision engine's tests share: the generated clips, each
// written once for the whole test program, a request over one, and a run of
// an engine to its end with its events gathered.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "model/跟踪引擎.h"
#include "tests/support/common/test_support.h"
#include "生成片段.h"

namespace velmora::高精度测试 {

using 状态 = 跟踪运行状态;
using 情形 = 跟踪事件::情形;

test::ScratchDir& 临时目录();

const std::filesystem::path& 片段(const std::string& name, const test::片段参数& p);

test::片段参数 变换目标();
test::片段参数 短片段();

跟踪请求 请求(const std::filesystem::path& file, const test::片段参数& p, double start, double end, double init,
             std::optional<归一化跟踪框> box = std::nullopt);

struct 运行结果 {
    std::vector<跟踪事件> 事件;
    std::optional<跟踪结果> 结果;
    std::optional<跟踪引擎错误> 错误;
    std::vector<跟踪帧事件> 帧;
};

// Starts the run and waits (within a generous bound) for its ending state.
运行结果 运行(跟踪引擎& engine, const 跟踪请求& q);

cv::Rect2d 像素框(const 归一化跟踪框& b, const test::目标路径& p);

}  // namespace velmora::高精度测试
