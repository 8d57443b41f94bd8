#pragma once
// The analysis resolutions: a target box, long side x short side, that the
// display picture is scaled into (never enlarged).

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/core/json.h"

namespace velmora {

enum class WholeFrameResolution { main720, comparison480 };

template <>
struct EnumRaw<WholeFrameResolution> {
    static constexpr std::array table{
        std::pair{WholeFrameResolution::main720, std::string_view("main720")},
        std::pair{WholeFrameResolution::comparison480, std::string_view("comparison480")},
    };
};

// Nothing for any text but the two raw values.
inline std::optional<WholeFrameResolution> wholeFrameResolutionFromText(std::string_view text) {
    return enumFromRaw<WholeFrameResolution>(text);
}

struct WholeFrameTargetBox {
    int longSide;
    int shortSide;
};

constexpr WholeFrameTargetBox targetBox(WholeFrameResolution r) {
    return r == WholeFrameResolution::main720 ? WholeFrameTargetBox{1280, 720} : WholeFrameTargetBox{854, 480};
}

}  // namespace velmora
