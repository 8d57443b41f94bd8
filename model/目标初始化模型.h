#pragma once
// A target box drawn on one frame of a material, with the time of that frame.
// A material keeps at most one, unbound, as its pending target.

#include <optional>

#include "model/归一化跟踪框.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"

namespace velmora {

struct 目标初始化模型 {
    Uuid id;
    Uuid 素材ID;
    double 初始化时间 = 0;
    归一化跟踪框 目标框;
    std::optional<Uuid> 绑定片段ID;

    friend bool operator==(const 目标初始化模型&, const 目标初始化模型&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("id", r.id);
        f("素材ID", r.素材ID);
        f("初始化时间", r.初始化时间);
        f("目标框", r.目标框);
        f("绑定片段ID", r.绑定片段ID);
    }
};

VELMORA_RECORD_CODEC(目标初始化模型);

}  // namespace velmora
