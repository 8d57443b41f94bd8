/*
 * Gives a session made without an engine a 高精度跟踪器 of its own.
 */
#include <memory>

#include "tracking/highprecision/engine/高精度跟踪器.h"
#include "tracking/session/跟踪会话.h"

namespace velmora {

跟踪会话::跟踪会话() : 跟踪会话(std::make_shared<高精度跟踪器>()) {}

}  // namespace velmora
