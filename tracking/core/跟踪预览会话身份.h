#pragma once
// The identity of one tracking run's preview path: which material, run and
// media generation its frame events must carry, and the per-run ids of its
// preview stream and main-thread consumer.

#include <cstdint>

#include "platform/core/uuid.h"

namespace velmora {

struct 跟踪预览会话身份 {
    Uuid 媒体ID;
    Uuid 会话ID;
    uint64_t 媒体代 = 0;
    uint64_t 预览代 = 0;
    Uuid 预览流ID;
    Uuid 消费者ID;

    friend bool operator==(const 跟踪预览会话身份&, const 跟踪预览会话身份&) = default;
};

}  // namespace velmora
