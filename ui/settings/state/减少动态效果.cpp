/*
 * Loads and stores the reduced-motion choice in the caller's settings; the environment variable
 * can switch the effect on but cannot override a stored "on".
 */
#include "ui/settings/state/减少动态效果.h"

#include <QSettings>

namespace velmora {

bool 读取减少动态效果(const QSettings& settings) {
    const QVariant v = settings.value(QString::fromUtf8(减少动态效果存储键));
    return v.isValid() && v.toBool();
}

void 保存减少动态效果(QSettings& settings, bool on) { settings.setValue(QString::fromUtf8(减少动态效果存储键), on); }

bool 减少动态效果生效(const QSettings& settings) {
    return 读取减少动态效果(settings) || qEnvironmentVariable("VELMORA_REDUCE_MOTION") == QLatin1String("1");
}

}  // namespace velmora
