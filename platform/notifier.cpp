/*
 * Passes each notify call on as the changed signal, with the number unaltered.
 */
#include "platform/notifier.h"

namespace velmora {

Notifier::Notifier(QObject* parent) : QObject(parent) {}

void Notifier::notify(int field) { emit changed(field); }

}  // namespace velmora
