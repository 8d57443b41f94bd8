#pragma once
// The position stabilizer's diagnostics of one frame, carried unchanged in the
// per-frame tracking record.

#include "platform/core/json.h"

namespace velmora {

struct 跟踪位置诊断 {
    double 预测中心X = 0;
    double 预测中心Y = 0;
    double 测量中心X = 0;
    double 测量中心Y = 0;
    double 应用中心X = 0;
    double 应用中心Y = 0;
    double 稳健位移X = 0;
    double 稳健位移Y = 0;
    double 置信度 = 0;
    double 速度X = 0;
    double 速度Y = 0;
    double 空间覆盖率 = 0;
    bool 是否采用测量 = false;
    bool 是否使用模板校正 = false;

    friend bool operator==(const 跟踪位置诊断&, const 跟踪位置诊断&) = default;
};

template <>
struct JsonCodec<跟踪位置诊断> {
    static Json encode(const 跟踪位置诊断& d);
    static 跟踪位置诊断 decode(const Json& j);
};

}  // namespace velmora
