#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "ui/window/application.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tessaly::TessalyApplication app(argc, argv);
    // The windows keep recent files and their state in the settings: never in the user's own.
    QTemporaryDir settings;
    for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(f, QSettings::UserScope, settings.filePath("settings"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
