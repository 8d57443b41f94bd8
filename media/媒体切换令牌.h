#pragma once
// A counter that the player advances for every material switch. A step that
// was started for an older switch compares its token value with the current
// one and drops its result when they differ.

#include <cstdint>

namespace velmora {

struct 媒体切换令牌 {
    uint64_t 当前值 = 0;

    // Adds one, the largest value advancing to 0; returns the new value.
    uint64_t 推进() { return ++当前值; }

    friend bool operator==(const 媒体切换令牌&, const 媒体切换令牌&) = default;
};

}  // namespace velmora
