// The traffic log on its own: a burst far longer than the log, the bound, and saving.
#include <gtest/gtest.h>

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "ui/traffic_windows.h"

using namespace tessaly;

TEST(TrafficLog, BurstKeepsTheNewestLinesInOrderAndSavesThemWhole) {
    TfmHidData log(nullptr);
    // 10,000 lines more than the log holds, so the last line is numbered total - 1 and the oldest
    // one left must be total - kTrafficLogLines = 10,000.
    const int total = kTrafficLogLines + 10'000;
    for (int i = 0; i < total / 2; ++i) log.AddLine(QStringLiteral("COM W %1").arg(i));
    log.Flush();
    // The second half comes after a Flush, so the bound has to hold across two flushes and not
    // just within one.
    for (int i = total / 2; i < total; ++i) log.AddLine(QStringLiteral("COM W %1").arg(i));
    log.Flush();
    ASSERT_EQ(log.hbHidData->count(), kTrafficLogLines);
    EXPECT_EQ(log.hbHidData->item(0)->text(), QStringLiteral("COM W %1").arg(total - kTrafficLogLines));
    EXPECT_EQ(log.hbHidData->currentItem()->text(), QStringLiteral("COM W %1").arg(total - 1));

    QTemporaryDir dir;
    const QString path = dir.filePath("traffic.txt");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // If the save appended to the file instead of replacing it, this line would turn up in the
    // comparison with Lines().
    old.write("older log that is replaced\n");
    old.close();
    log.chooseSavePath = [&] { return path; };
    log.bnSave->click();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // A newline at the end of the file makes split return an empty last piece, which
    // SkipEmptyParts drops.
    const QStringList lines = QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, log.Lines());
    // A folder that does not exist fails and leaves nothing behind.
    EXPECT_FALSE(log.SaveTo(dir.filePath("missing/traffic.txt")));
}

TEST(TrafficLog, MessageListClears) {
    TfmMemo memo(nullptr);
    EXPECT_EQ(memo.Memo->toPlainText(), "Memo");
    memo.bnClearMemo->click();
    EXPECT_TRUE(memo.Memo->toPlainText().isEmpty());
}
