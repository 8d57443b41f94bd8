// The GPU preview's tests: GoogleTest with a QApplication whose OpenGL
// contexts default to the 3.3 core profile, as the application's are. They
// run on X (xcb, under xvfb-run with Mesa's software renderer) even where the
// environment asks for the offscreen platform; listing the
// tests at build time needs no display.

#include <gtest/gtest.h>

#include <QApplication>

#include "ui/preview/views/专业GPU稳定预览视图.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    velmora::专业GPU稳定预览视图::设置默认OpenGL格式();
    // On X whatever the caller chose (the test runs set offscreen, which has no
    // OpenGL widgets); without a display the tests that need OpenGL fail.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
