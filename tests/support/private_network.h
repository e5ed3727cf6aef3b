#pragma once
// A network of a test's own: the test runs itself again inside a new network namespace, set up by
// a shell command, so that what it sends never leaves the machine and its fixed ports are free.
// Where namespaces are not permitted the test is skipped.
//
//     TEST(Area, Case) {
//         if (!test::InsidePrivateNetwork()) return test::RunInPrivateNetwork("Area.Case", "ip link set lo
//         up");
//         ...
//     }

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>

namespace tessaly::test {

inline constexpr char kPrivateNetworkMark[] = "TESSALY_TEST_NETNS";

inline bool InsidePrivateNetwork() {
    return qEnvironmentVariableIsSet(kPrivateNetworkMark);
}

// Runs the one test `testName` of this program again inside a new network namespace, after `setup`
// (shell commands) has built its network there, and reports its outcome.
inline void RunInPrivateNetwork(const char* testName, const char* setup, int limitMs = 120'000) {
    constexpr int kSetupFailed = 77;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kPrivateNetworkMark, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral("(%1) || exit %2; exec \"$0\" --gtest_filter=%3")
                               .arg(QString::fromLatin1(setup))
                               .arg(kSetupFailed)
                               .arg(QString::fromLatin1(testName));
    child.start("unshare", {"-rn", "sh", "-c", script, QCoreApplication::applicationFilePath()});
    if (!child.waitForStarted(5000))
        GTEST_SKIP() << "unshare is not available: no private network to test in";
    ASSERT_TRUE(child.waitForFinished(limitMs));
    const QString out = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() != 0 && !out.contains("[ RUN")) {
        GTEST_SKIP() << "no private network namespace permitted here (unshare -rn and: " << setup
                     << "): " << out.toStdString();
    }
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

}  // namespace tessaly::test
