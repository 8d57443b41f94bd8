#pragma once
// A crashing test names itself: on a fatal signal the test's name and the
// stack are written to stderr before the process dies of the same signal, so
// the test command's log says which test failed and where. Left out under
// the sanitizers, whose own report is fuller.

namespace velmora::test {

// Once, at the start of main().
void installCrashReport();

}  // namespace velmora::test
