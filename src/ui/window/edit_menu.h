#pragma once
// The Edit menu: undo and redo of the program being edited, and the A/B compare of two programs,
// with the side shown on the preset bar. Everything the user does from pressing a mouse button or
// a key to letting it go is one step, so a whole drag, a held arrow key or a dialog's Set button
// is taken back at once.

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>

#include "model/edit_history.h"

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace tessaly {

class PageContext;
class UnitSession;

// "Out2 PEQ 3", "InA Gain", "Preset File": a step as the menu names it, in the current language.
QString StepText(const StepName& name);

class EditMenu : public QObject {
    Q_OBJECT
  public:
    // Adds its items to `menu` and the side label to `presetBar`, and starts watching the
    // application's mouse and keys.
    EditMenu(UnitSession& unit, PageContext& view, QMenu* menu, QWidget* presetBar, QObject* parent);

    void Undo();
    void Redo();
    void CopyToOtherSide();
    void SwitchSide();
    // Item texts and states for the current history, side and language.
    void UpdateItems();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void AfterMove(const std::array<std::uint16_t, kChannels>& linksBefore);
    void ShowSide();
    void EndGestureLater();

    UnitSession& unit_;
    PageContext& view_;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QAction* copyToOther_ = nullptr;
    QAction* switchSide_ = nullptr;
    QLabel* side_ = nullptr;
    bool gesture_ = false;  // a step is open from a press to its release
};

}  // namespace tessaly
