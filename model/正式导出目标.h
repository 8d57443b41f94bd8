#pragma once
// The bindings of a material to the tracking results that a formal export must
// use, and what a binding resolves into against the material's current
// segments. Resolution itself is a set of operations on 素材模型.

#include <optional>
#include <string>
#include <vector>

#include "model/视频时间范围.h"
#include "model/跟踪片段模型.h"
#include "model/跟踪结果.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"

namespace velmora {

struct 单段正式导出目标 {
    Uuid 素材ID;
    Uuid 片段ID;

    friend bool operator==(const 单段正式导出目标&, const 单段正式导出目标&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("素材ID", r.素材ID);
        f("片段ID", r.片段ID);
    }
};

struct 多段正式导出目标 {
    Uuid 素材ID;
    // All segment ids of the material in sorted order.
    std::vector<Uuid> 排序片段ID数组;
    std::string 轨迹版本;

    friend bool operator==(const 多段正式导出目标&, const 多段正式导出目标&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("素材ID", r.素材ID);
        f("排序片段ID数组", r.排序片段ID数组);
        f("轨迹版本", r.轨迹版本);
    }
};

struct 单段正式导出解析结果 {
    单段正式导出目标 目标;
    跟踪片段模型 片段;
    velmora::跟踪结果 跟踪结果;
    视频时间范围 范围;

    friend bool operator==(const 单段正式导出解析结果&, const 单段正式导出解析结果&) = default;
};

struct 多段正式导出解析结果 {
    多段正式导出目标 目标;
    std::vector<跟踪片段模型> 片段数组;
    std::vector<velmora::跟踪结果> 跟踪结果数组;
    视频时间范围 范围;

    friend bool operator==(const 多段正式导出解析结果&, const 多段正式导出解析结果&) = default;
};

// The version text of the tracking results of segments already in sorted
// order, each paired with its result: per segment "ID:start:end:tracked
// start:tracked end:frame count" with times in their shortest round-trip form,
// joined by "|".
std::string 多段轨迹版本(const std::vector<跟踪片段模型>& 排序片段, const std::vector<跟踪结果>& 结果);

VELMORA_RECORD_CODEC(单段正式导出目标);

VELMORA_RECORD_CODEC(多段正式导出目标);

}  // namespace velmora
