// The main() of every test target whose code hands work back through the
// application's event loop (sessions, registries, queues, the player,
// logging): GoogleTest with a QCoreApplication on the main thread.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/support/common/crash_report.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    velmora::test::installCrashReport();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
