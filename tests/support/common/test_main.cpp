// The main() of test targets without an event loop: GoogleTest, with the
// crash report installed.

#include <gtest/gtest.h>

#include "tests/support/common/crash_report.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    velmora::test::installCrashReport();
    return RUN_ALL_TESTS();
}
