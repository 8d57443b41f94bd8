// The main() of test targets that build views: GoogleTest with a
// QApplication on the main thread (run on the offscreen platform).

#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/common/crash_report.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    velmora::test::installCrashReport();
    // Test discovery runs the binary at build time, where there may be no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
