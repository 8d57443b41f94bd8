/*
 * Holds one frame's position diagnostics as plain numbers and flags that start at zero or false,
 * with no checks on the values.
 */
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

    // Compares the doubles exactly, so a record holding a NaN is not equal even to its own copy.
    friend bool operator==(const 跟踪位置诊断&, const 跟踪位置诊断&) = default;
    // S is deduced as const or not, so one list serves both reading and changing the fields.
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("预测中心X", r.预测中心X);
        f("预测中心Y", r.预测中心Y);
        f("测量中心X", r.测量中心X);
        f("测量中心Y", r.测量中心Y);
        f("应用中心X", r.应用中心X);
        f("应用中心Y", r.应用中心Y);
        f("稳健位移X", r.稳健位移X);
        f("稳健位移Y", r.稳健位移Y);
        f("置信度", r.置信度);
        f("速度X", r.速度X);
        f("速度Y", r.速度Y);
        f("空间覆盖率", r.空间覆盖率);
        f("是否采用测量", r.是否采用测量);
        f("是否使用模板校正", r.是否使用模板校正);
    }
};

VELMORA_RECORD_CODEC(跟踪位置诊断);

}  // namespace velmora
