// The editor as a process: two editors started one after the other leave one running editor (the
// second asks the first to come to the front and ends without showing a window), and --help and
// --version answer where there is no display at all.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <string>

#include "ui/app_texts.h"

namespace {
QProcessEnvironment IsolatedEnv(const QString& tmp) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp);  // the instance lock and socket live here, away from a real editor
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "tessaly.instance.info=true");
    return env;
}
}  // namespace

TEST(SingleInstance, SecondEditorActivatesFirstAndEnds) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QStringList args = {"--simulate"};

    QProcess first;
    first.setProcessEnvironment(IsolatedEnv(tmp.path()));
    first.start(TESSALY_EDITOR_BIN, args);
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first instance is ready once its activation socket exists.
    bool listening = false;
    for (int i = 0; i < 200 && !listening; ++i) {
        QThread::msleep(50);
        for (const QString& name :
             QDir(tmp.path()).entryList({"tessaly-editor-*"}, QDir::System | QDir::Files))
            listening = listening || !name.endsWith(".lock");
    }
    ASSERT_TRUE(listening);

    QProcess second;
    second.setProcessEnvironment(IsolatedEnv(tmp.path()));
    second.start(TESSALY_EDITOR_BIN, args);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("brought to the front"));

    // The first is still running and was told to come forward.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.waitForReadyRead(2000);
    EXPECT_TRUE(first.readAllStandardError().contains("activated by another instance"));
    first.kill();
    first.waitForFinished(5000);
}

// No display, no platform chosen: the answers come on standard output alone, as under a display.
TEST(EditorProcess, HelpAndVersionNeedNoDisplay) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    env.insert("TMPDIR", tmp.path());
    const std::string version =
        std::string(tessaly::kApplicationTitle) + " " + std::string(tessaly::kVersionText) + "\n";
    for (const char* arg : {"--version", "-v", "--help", "-h"}) {
        SCOPED_TRACE(arg);
        QProcess editor;
        editor.setProcessEnvironment(env);
        editor.start(TESSALY_EDITOR_BIN, {arg});
        ASSERT_TRUE(editor.waitForFinished(20000));
        EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(editor.exitCode(), 0);
        EXPECT_EQ(editor.readAllStandardError().toStdString(), "");
        const std::string out = editor.readAllStandardOutput().toStdString();
        if (std::string(arg).find('v') != std::string::npos) {
            EXPECT_EQ(out, version);
        } else {
            EXPECT_TRUE(out.starts_with("Usage: " TESSALY_EDITOR_BIN " [options]\n")) << out;
            EXPECT_NE(out.find("--simulate"), std::string::npos) << out;
        }
    }
}
