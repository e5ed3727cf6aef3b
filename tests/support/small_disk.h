#pragma once
// A folder on a disk of a few KiB that is full: the test runs itself again in a child process with
// mounts of its own (unshare -m), where a tmpfs mounted over a folder is seen by that process and
// its children alone and goes away with them. Where that is not permitted the test is skipped.
//
//     TEST(Area, Case) {
//         if (!test::OnSmallDisks()) return test::RunWithSmallDisks();
//         QTemporaryDir dir;
//         TESSALY_SMALL_DISK(disk, dir.filePath("disk"), 16);  // KiB
//         ...
//         disk.Fill();

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace tessaly::test {

inline constexpr char kSmallDisksMark[] = "TESSALY_TEST_SMALL_DISKS";

// True in the child that may mount.
inline bool OnSmallDisks() {
    return qEnvironmentVariableIsSet(kSmallDisksMark);
}

// Runs the current test again in a child with mounts of its own and takes over its result.
inline void RunWithSmallDisks() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const QByteArray self = QFile::encodeName(QFile::symLinkTarget("/proc/self/exe"));
    // The child runs this one test, whichever shard asked for it.
    std::vector<std::string> env{std::string(kSmallDisksMark) + "=1"};
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        if (!var.starts_with("GTEST_") && !var.starts_with(kSmallDisksMark)) env.push_back(var);
    }
    std::vector<char*> envp;
    for (std::string& var : env) envp.push_back(var.data());
    envp.push_back(nullptr);
    // Root needs no namespace of users; anyone else maps themselves to root in one, where allowed.
    std::string args[] = {
        "unshare", geteuid() == 0 ? "-m" : "-rm", "--propagation", "private", self.toStdString(), filter};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::execvpe("unshare", argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (text.find("[ RUN") == std::string::npos)
        GTEST_SKIP() << "no mounts of its own permitted here (unshare -m): " << text;
    if (text.find("[  SKIPPED ] 1 test") != std::string::npos) GTEST_SKIP() << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// A tmpfs of `kib` KiB at `folder` (made if missing), taken away again at the end of the scope.
struct SmallDisk {
    SmallDisk(const QString& folder, int kib) : path(folder) {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        if (::mount("tessaly-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) == 0)
            mounted = true;
        else
            error = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted) ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Takes the rest of the room with a file of its own.
    void Fill() const {
        QFile filler(path + "/filler");
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) > 0) {
        }
    }

    QString path;
    bool mounted = false;
    std::string error;
};

// Mounts the disk or skips the test with the reason.
#define TESSALY_SMALL_DISK(var, folder, kib)     \
    ::tessaly::test::SmallDisk var(folder, kib); \
    if (!var.mounted) GTEST_SKIP() << "no tmpfs may be mounted here: " << var.error;

}  // namespace tessaly::test
