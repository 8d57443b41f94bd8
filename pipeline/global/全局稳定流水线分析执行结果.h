#pragma once
// What the analysis backend returns for one snapshot: the published render
// plan and how long its stages took.

#include <array>
#include <string_view>
#include <utility>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

// Seconds on the monotonic clock.
struct 全局稳定流水线分析耗时 {
    double G2秒 = 0;
    double G3秒 = 0;
    double G4秒 = 0;
    double 总秒 = 0;

    friend bool operator==(const 全局稳定流水线分析耗时&, const 全局稳定流水线分析耗时&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("G2秒", s.G2秒);
        f("G3秒", s.G3秒);
        f("G4秒", s.G4秒);
        f("总秒", s.总秒);
    }
};

VELMORA_RECORD_CODEC(全局稳定流水线分析耗时);

struct 全局稳定流水线分析执行结果 {
    全局稳定流水线分析执行结果(WholeFrameRenderPlan plan, double g2, double g3, double g4, double total)
        : plan(std::move(plan)), timings{g2, g3, g4, total} {}

    WholeFrameRenderPlan plan;
    全局稳定流水线分析耗时 timings;

    friend bool operator==(const 全局稳定流水线分析执行结果&, const 全局稳定流水线分析执行结果&) = default;
};

// The timed stages.
enum class 全局稳定流水线分析阶段 { G2, G3, G4 };

template <>
struct EnumRaw<全局稳定流水线分析阶段> {
    static constexpr std::array table{std::pair{全局稳定流水线分析阶段::G2, std::string_view("G2")},
                                      std::pair{全局稳定流水线分析阶段::G3, std::string_view("G3")},
                                      std::pair{全局稳定流水线分析阶段::G4, std::string_view("G4")}};
};

// How one execution of a snapshot ended.
enum class 全局稳定流水线分析终态 { 成功, 失败, 已取消, 已过期 };

template <>
struct EnumRaw<全局稳定流水线分析终态> {
    static constexpr std::array table{std::pair{全局稳定流水线分析终态::成功, std::string_view("成功")},
                                      std::pair{全局稳定流水线分析终态::失败, std::string_view("失败")},
                                      std::pair{全局稳定流水线分析终态::已取消, std::string_view("已取消")},
                                      std::pair{全局稳定流水线分析终态::已过期, std::string_view("已过期")}};
};

}  // namespace velmora
