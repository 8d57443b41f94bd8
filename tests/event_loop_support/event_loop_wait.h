#pragma once
// Waiting on main-thread events without sleeping blind: the event loop runs
// in short slices until the condition holds or a generous bound passes.

#include <functional>

namespace velmora::test_support {

// Runs the event loop until `done` holds or `timeoutMs` (stretched by the
// build's slowdown, tests/support/common/wait_bound.h) has passed; returns
// done(). Unlike test::pumpUntil each slice is an event loop of its own, so
// objects deleted later (deleteLater) go within the wait.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000);
// Lets every task queued so far (and the ones they queue) run.
void settle();

}  // namespace velmora::test_support
