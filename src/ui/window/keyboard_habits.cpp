/*
 * Installs the page and menu shortcuts and rewrites the menu titles with their mnemonics.
 * AddKeyboardHabits looks up the page buttons and menu titles at the moment of the call, so both
 * must exist by then. GiveMenuMnemonics can run again on titles it has already marked, because it
 * strips the old marks first.
 */
#include "ui/window/keyboard_habits.h"

#include <QAbstractButton>
#include <QAction>
#include <QFrame>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QShortcut>
#include <algorithm>

namespace tessaly {

namespace {

constexpr int kPageKeys = 9;

// The title without a mnemonic given before: "(&F)" at its end, or a single '&' before a letter.
QString Plain(QString title) {
    static const QRegularExpression bracketed(QStringLiteral("\\s*\\(&.\\)$"));
    title.remove(bracketed);
    // An escaped "&&" is parked as a control character while single marks are dropped: "A && &B"
    // becomes "A && B", not "A  B".
    title.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    title.remove('&');
    title.replace(QStringLiteral("\x01"), QStringLiteral("&&"));
    return title;
}

bool IsLatinLetter(QChar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

QString PageShortcutText(int n) {
    if (n < 0 || n >= kPageKeys) return {};
    return QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + n)).toString(QKeySequence::NativeText);
}

void GiveMenuMnemonics(QMenuBar* bar) {
    if (!bar) return;
    QSet<QChar> taken;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator()) continue;
        const QString plain = Plain(a->text());
        // A hidden title loses its mark and reserves no letter, leaving more for the shown ones.
        if (!a->isVisible()) {
            a->setText(plain);
            continue;
        }
        QString titled = plain;
        bool given = false;
        for (int i = 0; i < plain.size() && !given; ++i) {
            const QChar c = plain[i].toUpper();
            // After "File" has taken F, "Factory" skips to its next letter and becomes "F&actory".
            // A Latin title whose letters are all taken stays unmarked.
            if (!IsLatinLetter(c) || taken.contains(c)) continue;
            // A title with Latin letters is marked in place; one without (Chinese) gets a letter of
            // the menu's name in brackets after it, as is usual there.
            titled = QString(plain).insert(i, '&');
            taken.insert(c);
            given = true;
        }
        bool anyLatin = std::any_of(plain.begin(), plain.end(), IsLatinLetter);
        if (!anyLatin) {
            for (QChar c : a->objectName()) {
                c = c.toUpper();
                if (!IsLatinLetter(c) || taken.contains(c)) continue;
                titled = plain + QStringLiteral("(&") + c + ')';
                taken.insert(c);
                break;
            }
        }
        a->setText(titled);
    }
}

void AddKeyboardHabits(QMainWindow* window, const QString& pageBar) {
    QList<QAbstractButton*> pages;
    if (auto* bar = window->findChild<QWidget*>(pageBar))
        for (QAbstractButton* b : bar->findChildren<QAbstractButton*>())
            if (b->isCheckable() && b->property("Tag").isValid()) pages << b;
    // The keys follow the position on screen, not the order in which the buttons were created.
    std::sort(pages.begin(), pages.end(),
              [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    for (int n = 0; n < std::min<int>(kPageKeys, static_cast<int>(pages.size())); ++n) {
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + n)), window);
        key->setObjectName(QStringLiteral("PageKey%1").arg(n + 1));
        // The button's own click: the same page change as the mouse makes.
        QObject::connect(key, &QShortcut::activated, pages[n], [b = pages[n]] {
            if (b->isVisible() && b->isEnabled()) b->click();
        });
    }
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), window);
    menuKey->setObjectName(QStringLiteral("MenuKey"));
    QObject::connect(menuKey, &QShortcut::activated, window, [window] {
        QMenuBar* bar = window->menuBar();
        for (QAction* a : bar->actions())
            if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
                bar->setActiveAction(a);
                return;
            }
    });
    GiveMenuMnemonics(window->menuBar());
}

}  // namespace tessaly
