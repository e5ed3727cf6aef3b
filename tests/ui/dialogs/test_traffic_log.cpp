// The traffic log on its own: a burst far longer than the log, the bound, saving, and what the
// view shows while lines arrive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "tests/support/small_disk.h"
#include "ui/dialogs/traffic_windows.h"

using namespace tessaly;

namespace {

int Rows(const TfmHidData& log) {
    return log.hbHidData->model()->rowCount();
}
QString Row(const TfmHidData& log, int row) {
    return log.hbHidData->model()->index(row, 0).data().toString();
}
// The newest line lies whole, top to bottom, inside the viewport.
bool NewestInView(const TfmHidData& log) {
    if (Rows(log) == 0) return false;
    const QRect r = log.hbHidData->visualRect(log.hbHidData->model()->index(Rows(log) - 1, 0));
    return r.height() > 0 && r.top() >= 0 && r.bottom() < log.hbHidData->viewport()->height();
}
std::string TopLineInView(const TfmHidData& log) {
    return log.hbHidData->indexAt(QPoint(4, 1)).data().toString().toStdString();
}
void Add(TfmHidData& log, int from, int count) {
    for (int i = from; i < from + count; ++i) log.AddLine(QStringLiteral("COM W %1").arg(i));
}
// Until the view holds line `last` as its newest, then a moment to paint.
void WaitShown(const TfmHidData& log, int last) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Rows(log) > 0 && Row(log, Rows(log) - 1) == QStringLiteral("COM W %1").arg(last); },
        5000));
    QTest::qWait(20);
}

}  // namespace

TEST(TrafficLog, BurstKeepsTheNewestLinesInOrderAndSavesThemWhole) {
    TfmHidData log(nullptr);
    log.show();
    const int total = kTrafficLogLines + 10'000;
    Add(log, 0, total / 2);
    log.Flush();
    Add(log, total / 2, total - total / 2);
    log.Flush();
    ASSERT_EQ(Rows(log), kTrafficLogLines);
    EXPECT_EQ(Row(log, 0), QStringLiteral("COM W %1").arg(total - kTrafficLogLines));
    EXPECT_EQ(log.hbHidData->currentIndex().data().toString(), QStringLiteral("COM W %1").arg(total - 1));

    QTemporaryDir dir;
    const QString path = dir.filePath("traffic.txt");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older log that is replaced\n");
    old.close();
    log.chooseSavePath = [&] { return path; };
    log.bnSave->click();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, log.Lines());
    EXPECT_EQ(lines.size(), kTrafficLogLines);
    // A folder that does not exist fails and leaves nothing behind.
    EXPECT_FALSE(log.SaveTo(dir.filePath("missing/traffic.txt")));
}

// On a full disk Save says why and the log saved before stays as it was.
TEST(TrafficLog, SaveOntoAFullDiskShowsTheReasonAndKeepsTheOldLog) {
    if (!test::OnSmallDisks()) return test::RunWithSmallDisks();
    QTemporaryDir dir;
    TESSALY_SMALL_DISK(disk, dir.filePath("disk"), 16);
    TfmHidData log(nullptr);
    Add(log, 0, 300);
    const QString path = disk.path + "/traffic.txt";
    log.chooseSavePath = [&] { return path; };
    log.bnSave->click();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    ASSERT_EQ(before.count('\n'), 300);

    disk.Fill();
    Add(log, 300, 300);
    QStringList shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->text();
            box->accept();
        }
    });
    answer.start(20);
    log.bnSave->click();
    EXPECT_EQ(shown, QStringList{"Save File Error !!\ntraffic.txt: " +
                                 QString::fromLocal8Bit(std::strerror(ENOSPC))});
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
}

// Lines that came while the log was closed are there when it opens, the newest in view, and every
// later batch keeps the newest line in view, also once the log is full.
TEST(TrafficLog, NewestLineStaysInViewAsTheLogGrows) {
    TfmHidData log(nullptr);
    Add(log, 0, 300);
    QTest::qWait(100);
    log.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    WaitShown(log, 299);
    EXPECT_EQ(Rows(log), 300);
    EXPECT_TRUE(NewestInView(log));
    int next = 300;
    for (const int batch : {1, 3, 150, 40, kTrafficLogLines, 2, 1}) {
        Add(log, next, batch);
        next += batch;
        WaitShown(log, next - 1);
        ASSERT_EQ(Row(log, Rows(log) - 1), QStringLiteral("COM W %1").arg(next - 1));
        EXPECT_TRUE(NewestInView(log)) << "after a batch of " << batch;
        EXPECT_EQ(log.hbHidData->currentIndex().row(), Rows(log) - 1);
    }
    log.bnClear->click();
    EXPECT_EQ(Rows(log), 0);
    Add(log, 0, 500);
    WaitShown(log, 499);
    EXPECT_TRUE(NewestInView(log));
}

// A user who scrolled back keeps reading the same lines while new ones arrive, also while the
// oldest lines of a full log make way; back at the end, the view follows again.
TEST(TrafficLog, ScrolledBackViewStaysWhileLinesArrive) {
    for (const int filled : {400, kTrafficLogLines}) {
        SCOPED_TRACE(filled);
        TfmHidData log(nullptr);
        log.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
        Add(log, 0, filled);
        WaitShown(log, filled - 1);
        QScrollBar* bar = log.hbHidData->verticalScrollBar();
        for (int i = 0; i < 3; ++i) bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        QTest::qWait(20);
        const std::string top = TopLineInView(log);
        ASSERT_FALSE(top.empty());
        ASSERT_FALSE(NewestInView(log));

        Add(log, filled, 30);
        WaitShown(log, filled + 29);
        Add(log, filled + 30, 1);
        WaitShown(log, filled + 30);
        EXPECT_EQ(TopLineInView(log), top);
        EXPECT_EQ(Row(log, Rows(log) - 1), QStringLiteral("COM W %1").arg(filled + 30));

        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        Add(log, filled + 31, 5);
        WaitShown(log, filled + 35);
        EXPECT_TRUE(NewestInView(log));
    }
}

TEST(TrafficLog, MessageListClears) {
    TfmMemo memo(nullptr);
    EXPECT_EQ(memo.Memo->toPlainText(), "Memo");
    memo.bnClearMemo->click();
    EXPECT_TRUE(memo.Memo->toPlainText().isEmpty());
}
