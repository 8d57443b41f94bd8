#pragma once
// Waiting on main-thread events without sleeping blind: the event loop runs
// in short slices until the condition holds or a generous bound passes.

#include <functional>

namespace velmora::test_support {

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns done().
bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000);
// Lets every task queued so far (and the ones they queue) run.
void settle();

}  // namespace velmora::test_support
