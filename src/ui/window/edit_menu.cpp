/*
 * Connects the menu items, their shortcuts and the side label to the model's edit history and its
 * two sides. An event filter on the application opens a step at the first press and closes it once
 * the release has been handled, so the edits in between count as one. Undo, Redo and SwitchSide
 * note the link masks, ask the model to move and, if it did, go through AfterMove to bring the
 * pages up to date. Item texts are refreshed as the menu opens.
 */
#include "ui/window/edit_menu.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <array>

#include "model/unit_control.h"
#include "session/unit_session.h"
#include "ui/dialogs/link_dialogs.h"
#include "ui/pages/matrix_page.h"
#include "ui/text/localisation.h"
#include "ui/window/page_component.h"

namespace tessaly {

namespace {

using What = StepName::What;

// The switch has no default, so a compiler can warn about a What added without a case. None gives
// null, which StepText turns into an empty text.
const char* KeyOf(What what) {
    switch (what) {
        case What::None:
            return nullptr;
        case What::Gain:
            return "SID_GAIN";
        case What::Mute:
            return "SID_MUTE";
        case What::Polarity:
            return "SID_STEP_POLARITY";
        case What::Gate:
            return "SID_GATE";
        case What::Comp:
            return "SID_COMP";
        case What::Peq:
            return "SID_STEP_PEQ";
        case What::HighPass:
            return "SID_HPF";
        case What::LowPass:
            return "SID_LPF";
        case What::Delay:
            return "SID_STEP_DELAY";
        case What::DelayUnit:
            return "SID_STEP_DELAY_UNIT";
        case What::Route:
            return "SID_STEP_ROUTE";
        case What::Link:
            return "SID_LINK";
        case What::InputSource:
            return "SID_STEP_SOURCE";
        case What::ChannelName:
            return "SID_STEP_NAME";
        case What::EqBypass:
            return "SID_STEP_EQ_BYPASS";
        case What::EqReset:
            return "SID_STEP_EQ_RESET";
        case What::PresetName:
            return "SID_STEP_PRESET_NAME";
        case What::PresetFile:
            return "SID_STEP_PRESET_FILE";
        case What::Copy:
            return "SID_COPY";
    }
    return nullptr;
}

// A step without a name leaves the verb alone, with no space behind it.
QString WithStep(const char* key, const StepName& name) {
    const QString step = StepText(name);
    return step.isEmpty() ? GetSidText(key) : GetSidText(key) + ' ' + step;
}

}  // namespace

// Channel and band count from 0, and a negative number leaves that part out: band 0 is shown as 1,
// and a step with channel -1 is named by its kind alone.
QString StepText(const StepName& name) {
    const char* key = KeyOf(name.what);
    if (key == nullptr) return {};
    QString text = GetSidText(key);
    if (name.what == What::Peq && name.band >= 0) text += ' ' + QString::number(name.band + 1);
    return name.ch >= 0 && name.ch < kChannels ? ChannelId(name.ch) + ' ' + text : text;
}

EditMenu::EditMenu(UnitSession& unit, PageContext& view, QMenu* menu, QWidget* presetBar, QObject* parent)
    : QObject(parent), unit_(unit), view_(view) {
    auto item = [&](const char* name, const QList<QKeySequence>& keys, void (EditMenu::*slot)()) {
        QAction* a = menu->addAction(QString());
        a->setObjectName(name);
        a->setShortcuts(keys);
        // The shortcuts work wherever the focus is, dialogs of the main window included.
        a->setShortcutContext(Qt::ApplicationShortcut);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    undo_ = item("Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)}, &EditMenu::Undo);
    redo_ = item("Redo", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
                 &EditMenu::Redo);
    menu->addSeparator();
    copyToOther_ = item("CopyToB", {}, &EditMenu::CopyToOtherSide);
    switchSide_ = item("AB", {}, &EditMenu::SwitchSide);
    // The items show what they would do while the menu is open; shortcuts stay live in between
    // and do nothing when there is nothing to do.
    connect(menu, &QMenu::aboutToShow, this, &EditMenu::UpdateItems);
    // A disabled action does not answer its shortcut. Without enabling them again here, an undo
    // greyed out while the menu was open would leave Ctrl+Z dead until the next opening, even
    // after new edits.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        for (QAction* a : {undo_, redo_, copyToOther_, switchSide_}) a->setEnabled(true);
    });

    side_ = new QLabel(presetBar);
    side_->setObjectName("lbSide");
    side_->setGeometry(480, 10, 60, 20);
    side_->setTextFormat(Qt::RichText);
    ShowSide();
    UpdateItems();
    // UpdateItems was needed for the texts; the states it set are lifted again, as after the menu
    // closes.
    for (QAction* a : {undo_, redo_, copyToOther_, switchSide_}) a->setEnabled(true);
    // A filter on the application sees an event before its receiver does, so the step is open
    // before a control makes its first edit.
    qApp->installEventFilter(this);
}

void EditMenu::UpdateItems() {
    const LUnitControl& m = unit_.Model();
    const EditHistory& h = m.History();
    undo_->setText(WithStep("SID_UNDO", h.UndoName()));
    redo_->setText(WithStep("SID_REDO", h.RedoName()));
    undo_->setEnabled(h.CanUndo());
    redo_->setEnabled(h.CanRedo());
    // The item names the side that is not being edited: on side 0, which is A, it offers the copy
    // to B.
    copyToOther_->setText(GetSidText(m.Side() == 0 ? "SID_COPY_TO_B" : "SID_COPY_TO_A"));
    switchSide_->setText(GetSidText("SID_AB"));
    switchSide_->setEnabled(m.HasOtherSide());
}

namespace {
// Returned by value, so the masks taken before a move can still be compared after the model has
// changed.
std::array<std::uint16_t, kChannels> LinkMasks(const LUnitControl& m) {
    std::array<std::uint16_t, kChannels> masks{};
    for (int ch = 0; ch < kChannels; ++ch) masks[static_cast<std::size_t>(ch)] = m.linkMask(ch);
    return masks;
}
}  // namespace

// The masks have to be read before the model moves. When there is nothing to undo, the model
// answers false and the pages are left alone.
void EditMenu::Undo() {
    const auto links = LinkMasks(unit_.Model());
    if (unit_.Model().Undo()) AfterMove(links);
}

void EditMenu::Redo() {
    const auto links = LinkMasks(unit_.Model());
    if (unit_.Model().Redo()) AfterMove(links);
}

// The pages are not refreshed here; only the label is written again, as it names both sides once
// the other exists.
void EditMenu::CopyToOtherSide() {
    unit_.Model().CopyToOtherSide();
    ShowSide();
}

void EditMenu::SwitchSide() {
    const auto links = LinkMasks(unit_.Model());
    if (!unit_.Model().SwitchSide()) return;
    AfterMove(links);
    ShowSide();
}

// Clearing the flag also disarms a call still waiting from EndGestureLater, which would otherwise
// end a step after the move.
void EditMenu::AfterMove(const std::array<std::uint16_t, kChannels>& linksBefore) {
    // The step the press of the menu item opened is over; nothing it did belongs to the move.
    gesture_ = false;
    view_.RefreshFromModel();
    // A channel page shows its group leader's controls; with other groups, the Gain page is the
    // one sure to be right, as after a change in the link dialog.
    if (LinkMasks(unit_.Model()) != linksBefore) OpenPageOf(view_, kGainPage);
}

void EditMenu::ShowSide() {
    const LUnitControl& m = unit_.Model();
    const QString shown = QStringLiteral("<b style=\"color: lime\">%1</b>");
    const QString other = QStringLiteral("<span style=\"color: gray\">%1</span>");
    const QString a = m.Side() == 0 ? shown.arg('A') : other.arg('A');
    const QString b = m.Side() == 1 ? shown.arg('B') : other.arg('B');
    // The letter A stands alone as long as there is no other side; on side 1 both are shown, A in
    // gray and B in lime.
    side_->setText(m.HasOtherSide() || m.Side() == 1 ? a + QStringLiteral(" / ") + b : shown.arg('A'));
}

void EditMenu::EndGestureLater() {
    // After the release has been handled: a button's click, which may make the last edits of the
    // step, happens while the release is delivered.
    QTimer::singleShot(0, this, [this] {
        // Two keys let go together queue two calls; the first ends the step and the second finds
        // the flag down.
        if (!gesture_) return;
        gesture_ = false;
        unit_.Model().EndStep();
    });
}

bool EditMenu::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Qt may offer one press to several objects in turn, and a second button may go down
            // during a drag; the flag lets just the first open a step.
            if (!gesture_) {
                gesture_ = true;
                unit_.Model().BeginStep();
            }
            break;
        case QEvent::MouseButtonRelease:
            if (gesture_) EndGestureLater();
            break;
        case QEvent::KeyPress:
            if (!gesture_ && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
                gesture_ = true;
                unit_.Model().BeginStep();
            }
            break;
        case QEvent::KeyRelease:
            // A held key repeats its press, and on some platforms its release too; skipping the
            // repeats keeps the whole hold in one step.
            if (gesture_ && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) EndGestureLater();
            break;
        default:
            break;
    }
    // The filter only watches; answering true would keep the event from its receiver.
    return false;
}

}  // namespace tessaly
