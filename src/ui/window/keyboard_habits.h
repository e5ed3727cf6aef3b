#pragma once
// The window's keys: Ctrl+1 .. Ctrl+9 open the pages in the order of their buttons, F10 opens the
// first menu, and every title of the menu bar carries a mnemonic (Alt with its letter opens it).

#include <QString>

class QMainWindow;
class QMenuBar;

namespace tessaly {

// The page buttons are the checkable buttons of `pageBar` carrying a "Tag", left to right.
void AddKeyboardHabits(QMainWindow* window, const QString& pageBar);

// Gives each shown title of the bar a letter of its own, again after a change of language: the
// first letter of the title not yet taken, or, for a title without Latin letters, one of the
// menu's name after the title, in brackets.
void GiveMenuMnemonics(QMenuBar* bar);

// The page key of the n-th page button (0-based): "Ctrl+1" .. "Ctrl+9", empty past the ninth.
QString PageShortcutText(int n);

}  // namespace tessaly
