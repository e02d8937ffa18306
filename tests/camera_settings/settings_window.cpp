// A small window that runs the settings command as the main window will: the camera settings
// dialog on this machine's real volumes, then option.ini saved when the options are taken over.
// For trying the dialog by hand; not a test.
//
//     build/dev/tests/camera_settings/velorina-settings-window [--ko]

#include "base/string_table.h"
#include "base/viewer_options.h"
#include "settings_dialog/setup_dialog.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velorina-settings-window"));
    if (QCoreApplication::arguments().contains(QStringLiteral("--ko"))) {
        velorina::StringTable::SetLanguage(velorina::Language::Korean);
    }
    const QString optionFile = velorina::ViewerOptions::DefaultPath();
    velorina::ViewerOptions options = velorina::ViewerOptions::Load(optionFile);
    if (!velorina::RunCameraSettings(nullptr, options)) {
        std::printf("the card's settings were not written; options unchanged\n");
        return 1;
    }
    const bool saved = velorina::ViewerOptions::Save(options, optionFile).ok;
    std::printf("options %s: %s (step %d)\n", saved ? "saved" : "NOT saved", qPrintable(optionFile),
                options.playValue);
    return saved ? 0 : 1;
}
