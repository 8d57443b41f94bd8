#include "tests/support/common/crash_report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_SANITIZED_TEST 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_SANITIZED_TEST 1
#endif
#endif

namespace velmora::test {

namespace {

// Only calls that are safe in a signal handler, except reading the current
// test's name, which the test runner keeps in place while the test runs.
void say(const char* text) {
    if (text) (void)!write(STDERR_FILENO, text, std::strlen(text));
}

void report(int sig) {
    say("\n*** ");
    say(strsignal(sig));
    say(" in test ");
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    if (info) {
        say(info->test_suite_name());
        say(".");
        say(info->name());
    } else {
        say("(none running)");
    }
    say(" ***\n");
    void* frames[128];
    const int n = backtrace(frames, 128);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    say("*** end of stack ***\n");
    // Die of the same signal, so the exit status and any core dump are as before.
    std::signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void installCrashReport() {
#ifndef VELMORA_SANITIZED_TEST
    // The first backtrace loads the unwinder; do it now, not in the handler.
    void* warm[1];
    (void)backtrace(warm, 1);
    // The handler runs on its own stack, so a stack overflow is reported too.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = report;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
#endif
}

}  // namespace velmora::test
