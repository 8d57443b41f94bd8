#pragma once
// Drop-downs, sliders and spin boxes take the wheel only once they have the
// focus (a click or Tab gives it). Otherwise a panel scrolled with the wheel
// would change, and store at once, whichever control passes under the
// pointer; the wheel goes on to the scroll area beneath instead.

class QWidget;

namespace velmora {

// Strong focus (no focus from the wheel) and a filter that passes the wheel
// on while `control` has no focus. The filter is a child of `control`.
void 仅聚焦时响应滚轮(QWidget* control);

}  // namespace velmora
