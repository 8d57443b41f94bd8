#pragma once
// The one way back to the main thread (or to any QObject's thread).

#include <functional>

class QObject;

namespace velmora {

// Queues `fn` to run on `context`'s thread, from any thread, and returns at
// once. Dropped silently if `context` is destroyed before it runs (and when
// `context` is null), so a worker may post results to a view or state object
// that the user has meanwhile closed.
void runOnMainThread(QObject* context, std::function<void()> fn);

// True on the thread that runs the application's event loop; false when no
// QCoreApplication exists.
bool isMainThread();

}  // namespace velmora
