// The entry point of the tests that make the main window: scratch per-user folders, the web
// engine prepared before the application exists, no GPU under Xvfb.

#include "app_test_support.h"
#include "telemetry/map_control.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    app_testing::UseScratchUserFolders();
    velorina::PrepareWebEngine();
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velorina-test"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
