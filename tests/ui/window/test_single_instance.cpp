// The editor as a process: two editors started one after the other leave one running editor (the
// second asks the first to come to the front and ends without showing a window), what other
// accounts leave about keeps no editor from starting, and --help and --version answer where there
// is no display at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "model/program_texts.h"
#include "model/unit_files.h"

namespace {
// The instance lock and socket live in the runtime folder, away from a real editor; the shared
// temporary folder is where other accounts can put things.
struct Places {
    QTemporaryDir tmp;
    QString shared = tmp.filePath("shared");
    QString runtime = tmp.filePath("runtime");
    Places() {
        QDir().mkdir(shared);
        QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
        QDir().mkdir(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment Env() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", shared);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("USER", "technician");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "tessaly.instance.info=true");
        return env;
    }
    QString Key() const { return QStringLiteral("tessaly-editor-%1").arg(::getuid()); }
    // The first instance is ready once its activation socket exists.
    bool WaitListening() const {
        for (int i = 0; i < 200; ++i) {
            QThread::msleep(50);
            if (QFileInfo(runtime + "/" + Key()).exists()) return true;
        }
        return false;
    }
};
}  // namespace

TEST(SingleInstance, SecondEditorActivatesFirstAndEnds) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Places places;
    ASSERT_TRUE(places.tmp.isValid());
    const QStringList args = {"--simulate"};

    QProcess first;
    first.setProcessEnvironment(places.Env());
    first.start(TESSALY_EDITOR_BIN, args);
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(places.WaitListening());
    EXPECT_TRUE(QFileInfo::exists(places.runtime + "/" + places.Key() + ".lock"));

    QProcess second;
    second.setProcessEnvironment(places.Env());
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

// Another account's lock and socket in the shared temporary folder, under the user's name or
// number, neither keep the editor from starting nor hear from it; the lock of an editor that is
// gone is taken over.
TEST(SingleInstance, OtherAccountsLocksAndAStaleLockDoNotKeepTheEditorFromStarting) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Places places;
    ASSERT_TRUE(places.tmp.isValid());
    constexpr uid_t kOtherAccount = 65534;
    std::vector<std::unique_ptr<QLockFile>> held;
    std::vector<std::unique_ptr<QLocalServer>> listening;
    int asked = 0;
    for (const QString& key : {QStringLiteral("tessaly-editor-technician"), places.Key()}) {
        const QString at = places.shared + "/" + key;
        held.push_back(std::make_unique<QLockFile>(at + ".lock"));
        ASSERT_TRUE(held.back()->tryLock(0));
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::WorldAccessOption);
        ASSERT_TRUE(server->listen(at));
        QObject::connect(server.get(), &QLocalServer::newConnection, [&asked, s = server.get()] {
            while (QLocalSocket* c = s->nextPendingConnection()) {
                ++asked;
                c->write("ok\n");
                c->flush();
            }
        });
        listening.push_back(std::move(server));
        for (const QString& file : {at + ".lock", at})
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), kOtherAccount, kOtherAccount), 0);
    }
    // An editor that ended without letting go: its lock names a process that is gone.
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    QByteArray lockText;
    {
        QLockFile probe(places.tmp.filePath("probe.lock"));
        ASSERT_TRUE(probe.tryLock(0));
        QFile f(places.tmp.filePath("probe.lock"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        lockText = f.readAll();
    }
    lockText = QByteArray::number(deadPid) + lockText.mid(lockText.indexOf('\n'));
    QFile stale(places.runtime + "/" + places.Key() + ".lock");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(lockText);
    stale.close();

    QProcess editor;
    editor.setProcessEnvironment(places.Env());
    editor.start(TESSALY_EDITOR_BIN, {"--simulate"});
    ASSERT_TRUE(editor.waitForStarted(10000));
    bool listens = false;
    for (int i = 0; i < 200 && !listens && editor.state() == QProcess::Running; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(50);
        listens = QFileInfo::exists(places.runtime + "/" + places.Key());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(listens) << editor.readAllStandardError().toStdString();
    EXPECT_EQ(editor.state(), QProcess::Running);
    EXPECT_EQ(asked, 0);
    QFile lock(places.runtime + "/" + places.Key() + ".lock");
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readLine().trimmed().toLongLong(), editor.processId());
    editor.kill();
    editor.waitForFinished(5000);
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
            EXPECT_TRUE(out.starts_with("Usage: " TESSALY_EDITOR_BIN " [options] [file]\n")) << out;
            EXPECT_NE(out.find("--simulate"), std::string::npos) << out;
        }
    }
}

// The editor started with a preset file opens it once the simulated unit has been read; a second
// editor started with another file hands it to the first and ends, and the first opens it. What
// the editor opened is what its Open Recent list holds in its settings afterwards.
TEST(SingleInstance, FileAtStartIsOpenedAndALaterOneIsHandedToTheRunningEditor) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Places places;
    ASSERT_TRUE(places.tmp.isValid());
    QProcessEnvironment env = places.Env();
    env.insert("HOME", places.tmp.filePath("home"));
    env.insert("XDG_CONFIG_HOME", places.tmp.filePath("config"));
    QStringList presets;
    for (const char* name : {"first show.prs", "second show.prs"}) {
        const tessaly::Bytes bytes = tessaly::files::BuildPresetFile(tessaly::PresetImage::Default());
        presets << places.tmp.filePath(name);
        QFile f(presets.back());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    // The settings that name the file, once the editor has opened it.
    auto opened = [&](const QString& path) {
        for (QDirIterator it(places.tmp.filePath("config"), QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(path)) return true;
        }
        return false;
    };
    auto waitOpened = [&](const QString& path) {
        for (int i = 0; i < 300 && !opened(path); ++i) QThread::msleep(50);
        return opened(path);
    };

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(TESSALY_EDITOR_BIN, {"--simulate", "--no-discovery", presets[0]});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(places.WaitListening());
    EXPECT_TRUE(waitOpened(presets[0])) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(TESSALY_EDITOR_BIN, {"--simulate", "--no-discovery", presets[1]});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("opens the file"));
    EXPECT_TRUE(waitOpened(presets[1])) << first.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(5000);
}
