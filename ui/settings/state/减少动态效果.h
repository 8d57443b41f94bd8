#pragma once
// Reduced motion. Qt has no such desktop setting, so it is the user's own
// choice in the settings panel, stored under "Velmora.reduceMotion.v1"
// (absent means off); VELMORA_REDUCE_MOTION=1 in the environment turns it
// on as well (a session-wide switch for users who want it everywhere).

class QSettings;

namespace velmora {

inline constexpr const char* 减少动态效果存储键 = "Velmora.reduceMotion.v1";

bool 读取减少动态效果(const QSettings& settings);
void 保存减少动态效果(QSettings& settings, bool on);
// The stored choice, or the environment's switch.
bool 减少动态效果生效(const QSettings& settings);

}  // namespace velmora
