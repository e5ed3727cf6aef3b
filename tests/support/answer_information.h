#pragma once
// Answers the modal information box as a user would, every 20 ms while `timer` runs, keeping the
// text of each message it showed.

#include <QObject>
#include <QStringList>
#include <QTimer>

#include "ui/dialogs/dialogs.h"

namespace tessaly::test {

inline void AnswerInformation(QTimer& timer, TfmInformation* info, QStringList& shown) {
    QObject::connect(&timer, &QTimer::timeout, [info, &shown] {
        if (!info->isVisible()) return;
        shown << info->lbMessage->text();
        info->btnOK->click();
    });
    timer.start(20);
}

}  // namespace tessaly::test
