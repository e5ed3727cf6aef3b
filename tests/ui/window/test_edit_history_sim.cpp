// Undo, redo and the A/B compare against the simulated unit on a pseudo-terminal: whatever the
// user did, taking it back brings the unit itself back, sending only what differs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <random>

#include "curves/response_plot.h"
#include "model/unit_control.h"
#include "model/unit_exchanges.h"
#include "model/unit_files.h"
#include "tests/support/online_editor.h"
#include "tests/support/random_program.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/link_dialogs.h"
#include "ui/dialogs/process_dialog.h"
#include "ui/pages/output_pages.h"
#include "ui/text/localisation.h"
#include "ui/window/edit_menu.h"
#include "ui/window/unit_storage.h"

using namespace tessaly;

namespace {

// An upper limit for each wait on the unit, 30 seconds, since a long run of edits has to drain
// over the link before the two sides can be compared.
constexpr int kSyncWaitMs = 30000;

// Offsets of the kept bytes where two images differ, for readable failures.
std::string KeptDiff(const PresetImage& got, const PresetImage& want) {
    // Bytes for which KeptInHistory is false are left out, so two images that differ only there
    // count as equal and give an empty string. A byte 12 that reads 7 where 9 is wanted gives
    // "[12] 7!=9 ".
    std::string out;
    for (std::size_t i = 0; i < layout::kImageSize; ++i)
        if (KeptInHistory(i) && got.U8(i) != want.U8(i))
            out += "[" + std::to_string(i) + "] " + std::to_string(got.U8(i)) +
                   "!=" + std::to_string(want.U8(i)) + " ";
    return out;
}

// Adds up the unit's per-code counters. They run on from the start, so a test takes one reading
// before an action and one after it and looks at the difference.
std::uint32_t SentTotal(const sim::SimState& s) {
    std::uint32_t n = 0;
    for (std::uint32_t c : s.received) n += c;
    return n;
}

// Brings the editor online for each test and offers the two measures the tests rest on: whether
// unit and model hold the same kept bytes, and how many commands the unit has received.
struct EditHistoryTest : test::OnlineEditorTest {
    LUnitControl& Model() { return main->UnitModel(); }

    // `prepare` changes the simulated unit's state so that the read-out carries it into the model.
    // A fatal failure in here only leaves this function, which is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE as well.
    void Online(const std::function<void(sim::SimUnit&)>& prepare = {}) {
        StartEditor({}, prepare);
        ASSERT_NO_FATAL_FAILURE(WaitReadOut());
        WAIT_FOR(!main->Windows().process->isVisible(), kOnlineWaitMs);
    }
    // Nothing waits to be sent and nothing is in flight. Frames still on their way can carry the
    // unit through the very program the model holds (switching sides back and forth does), so a
    // match alone does not mean the unit has come to rest.
    bool LinkIdle() {
        const LinkEngine* e = main->Session().Engine();
        // Without an engine the link counts as not idle, so a wait on this cannot succeed on a
        // connection that has been dropped.
        return e && !main->Session().EditsHeld() && !e->HasQueued() && !e->Busy();
    }
    // Waits until the link is idle with the unit holding what the model holds, then checks both
    // hold `want`.
    void ExpectUnitAndModel(const PresetImage& want) {
        // The wait compares the unit with the model, not with `want`: if both settle on a wrong
        // program, the checks below list the bytes that are off instead of the wait running out.
        // When a caller passes the model's own image as `want`, this shows only that unit and
        // model agree.
        WAIT_FOR(LinkIdle() && KeptDiff(unit.Snapshot().current, Model().image).empty(), kSyncWaitMs);
        EXPECT_EQ(KeptDiff(unit.Snapshot().current, want), "");
        EXPECT_EQ(KeptDiff(Model().image, want), "");
    }
    // Levels are polled all the time; the commands an action sends are the rest.
    std::uint32_t EditsReceived() {
        const sim::SimState s = unit.Snapshot();
        return SentTotal(s) - s.received[code::kLevels];
    }

    // One edit of the kind k on a random channel, made as the page, menu or dialog makes it.
    void RandomEdit(int kind, std::mt19937& rng) {
        // All values come from `rng`, so a fixed seed repeats the run. The standard fixes the
        // output of mt19937 but not that of uniform_int_distribution, so another standard library
        // may produce other edits from the same seed.
        LUnitControl& m = Model();
        const PresetImage r = test::RandomProgram(rng());
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // Channels are numbered through, inputs first: inputs are 0 to kInputs - 1 and outputs
        // kInputs to kChannels - 1.
        const int in = pick(0, kInputs - 1);
        const int out = pick(kInputs, kChannels - 1);
        const int any = pick(0, kChannels - 1);
        const int b = pick(0, kBands - 1);
        // Output offsets count from the first output, so the channel number is reduced by kInputs:
        // channel 5, shown as Out2, is OutputAt(1).
        const std::size_t outAt = layout::OutputAt(out - kInputs);
        switch (kind) {
            case 0:
                m.SetGain(any, static_cast<std::uint16_t>(pick(0, 400)));
                break;
            case 1:
                // Turned over from the model's present state, so that the edit is a change
                // whatever came before it. Polarity and EQ bypass below do the same.
                m.SetMute(any, m.muted(any) == 0);
                break;
            case 2:
                m.SetPolarity(any, static_cast<std::uint16_t>(1 - m.polarity(any)));
                break;
            case 3:
                m.SetGate(in, r.Gate(in));
                break;
            case 4:
                m.SetComp(out, r.Comp(out));
                break;
            case 5:
                m.SetPeqBand(out, b, r.Band(out, b), pick(0, 1) == 1);
                break;
            case 6:
                m.SetHighPass(out, r.U16(outAt + layout::kOutHpfFreq), r.U8(outAt + layout::kOutHpfSlope));
                break;
            case 7:
                m.SetLowPass(out, r.U16(outAt + layout::kOutLpfFreq), r.U8(outAt + layout::kOutLpfSlope));
                break;
            case 8:
                m.SetDelay(out, r.U16(outAt + layout::kOutDelay));
                break;
            case 9:
                m.SetRoute(out, r.U16(outAt + layout::kOutRouteMask));
                break;
            case 10:
                m.SetInputSource(in, static_cast<std::uint16_t>(pick(0, 1)));
                break;
            case 11: {
                ChannelNameBytes name{};
                for (auto& c : name) c = static_cast<std::uint8_t>(pick('A', 'Z'));
                m.SetChannelName(any, name);
                break;
            }
            case 12:
                // The shift binds before the `&`, so this picks the channel's own bit out of the
                // mask. With mask 4 and position 2 the bit is 1, and the call asks for the bypass
                // to be off.
                m.SetEqBypass(out, (m.eqBypassMask(out) >> SidePos(out) & 1u) == 0);
                break;
            case 13:
                m.ResetPeqBands(out);
                break;
            case 14: {
                PresetNameBytes name{};
                for (auto& c : name) c = static_cast<std::uint8_t>(pick('a', 'z'));
                m.SetPresetName(name);
                break;
            }
            case 15:
                m.SetDelayUnit(static_cast<std::uint16_t>(pick(0, 2)));
                break;
            case 16: {
                // Source and destination stay on the same side, both inputs or both outputs. They
                // can be the same channel, so this kind does not have to change anything.
                const int base = pick(0, 1) * kInputs;
                const int src = base + pick(0, 3), dst = base + pick(0, 3);
                main->CopyChannelSettings(src, dst, false);
                break;
            }
            case 17: {
                // As the link dialog's Set does: the new follower gets its leader's settings first.
                const int base = pick(0, 1) * kInputs;
                // j is below k, so the leader is the lower channel of the pair. Mask bits are
                // positions within the side: j = 0 and k = 2 among the outputs means channels 4
                // and 6 with bits 1 and 4.
                const int j = pick(0, 2), k = pick(j + 1, 3);
                const int leader = base + j, follower = base + k;
                // The step brackets the copy and both mask changes, so that one undo takes back
                // all of them. The long test below relies on this, as it records one program for
                // each step.
                m.BeginStep({StepName::What::Link});
                // Both channels are still alone, each mask holding just its own bit. For positions
                // 0 and 2 the leader's mask goes from 1 to 5 and the follower's from 4 to 0.
                if (m.linkMask(leader) == (1u << j) && m.linkMask(follower) == (1u << k)) {
                    main->CopyChannelSettings(leader, follower, false);
                    m.SetLinkMask(follower, 0);
                    m.SetLinkMask(leader, static_cast<std::uint16_t>((1u << j) | (1u << k)));
                } else if (m.linkMask(leader) >> k & 1u) {
                    m.SetLinkMask(leader, static_cast<std::uint16_t>(m.linkMask(leader) & ~(1u << k)));
                    m.SetLinkMask(follower, static_cast<std::uint16_t>(1u << k));
                }
                m.EndStep();
                break;
            }
            case 18:
                // Opening a preset file, as the File menu's Open does.
                main->SetUpdatingScreen(true);
                m.ApplyProgram(r);
                main->SetUpdatingScreen(false);
                break;
        }
    }
};

// Records the program after each history step, then walks all the way back and forward again,
// comparing the model at each step and the unit at the halfway points and the ends.
TEST_F(EditHistoryTest, TwoHundredEditsOfEveryKindUndoneAndRedoneBringTheUnitBackAndForth) {
    ASSERT_NO_FATAL_FAILURE(Online());
    LUnitControl& m = Model();
    const PresetImage before = m.image;
    std::mt19937 rng(2026);
    // Every kind at least a few times; a whole-program apply only now and then, as it sends 125
    // commands.
    // The program after each step, to check every undo and redo on the way, not only the ends.
    std::vector<PresetImage> states{before};
    for (int i = 0; i < 200; ++i) {
        // Draws kinds 0 to 17 only. Kind 18 comes from the next line, at i = 20, 60, 100, 140 and
        // 180.
        int kind = static_cast<int>(rng() % 18);
        if (i % 40 == 20) kind = 18;
        RandomEdit(kind, rng);
        // states[n] is the program after n steps, with the starting program at 0. An edit that
        // adds no step adds no entry, so it must also leave the kept bytes alone, or the last
        // entry is out of date and the walk reports it.
        if (m.History().UndoCount() == states.size()) states.push_back(m.image);
        // Gives the event loop a turn at i = 0, 25 and so on up to 175, so that timers and link
        // events are handled between the edits too, not only after the last one.
        if (i % 25 == 0) QCoreApplication::processEvents();
    }
    ASSERT_EQ(m.History().UndoCount() + 1, states.size());
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(m.image));
    const std::size_t steps = m.History().UndoCount();
    // Guards against a run in which most edits did nothing, which would make the walks below prove
    // little.
    EXPECT_GT(steps, 150u);

    auto walk = [&](bool back) {
        int wrong = 0;
        for (std::size_t n = 1; n <= steps; ++n) {
            // With 180 steps the way back visits entries 179 down to 0, and the way forward 1 up
            // to 180.
            const std::size_t at = back ? steps - n : n;
            back ? main->Edits().Undo() : main->Edits().Redo();
            // Only the first mismatch is printed, since one wrong step tends to spoil those after
            // it; the others are just counted.
            if (!KeptDiff(m.image, states[at]).empty() && wrong++ == 0)
                ADD_FAILURE() << "step " << at << ": " << KeptDiff(m.image, states[at]);
            if (n == steps / 2) {
                ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(states[at]));
            }
        }
        EXPECT_EQ(wrong, 0);
    };
    walk(true);
    EXPECT_FALSE(m.History().CanUndo());
    EXPECT_EQ(m.History().RedoCount(), steps);
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(before));
    walk(false);
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(states.back()));
    EXPECT_TRUE(informationShown.isEmpty());
}

// sendEvent delivers at once, so the widget has handled the event on return. `button` is the one
// that changed and `held` those down afterwards: a move passes NoButton with LeftButton held, a
// release LeftButton with none held.
void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

TEST_F(EditHistoryTest, BandDragIsOneStepAndItsUndoSendsTheOldBandOnce) {
    ASSERT_NO_FATAL_FAILURE(Online([](sim::SimUnit& u) {
        // Each band gets values of its own, band 2 for example {110, 110, 30, 0}, so a change to
        // the wrong band would show in the comparison.
        for (int b = 0; b < kBands; ++b)
            u.State().current.SetBand(
                4, b,
                {static_cast<std::uint16_t>(90 + 10 * b), static_cast<std::uint16_t>(40 + 35 * b), 30, 0});
    }));
    LUnitControl& m = Model();
    const PresetImage before = m.image;
    main->SwitchPage(4);
    auto* pages = main->Component<OutputPages>();
    LMyFFTDrawPhase* draw = pages->Draw(4);
    QCoreApplication::processEvents();
    // GetBlockPos counts from the corner of the plot area, while mouse events need a position
    // within the widget.
    const QPoint from = draw->PlotArea().topLeft() + draw->GetBlockPos(2);
    Mouse(draw, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(pages->DraggedHandle(), 2);
    for (int i = 1; i <= 150; ++i) {
        // The path jumps back whenever a remainder wraps: move 59 is at (59, -19) and move 60 at
        // (0, -20). The last one, 150, ends at (30, -30), just where the button is released, so
        // the release adds no movement.
        Mouse(draw, QEvent::MouseMove, from + QPoint(i % 60, -(i % 40)), Qt::NoButton, Qt::LeftButton);
        if (i % 10 == 0) QCoreApplication::processEvents();
    }
    Mouse(draw, QEvent::MouseButtonRelease, from + QPoint(30, -30), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(m.image));
    const PeqBand dragged = m.band(4, 2);
    ASSERT_NE(dragged, before.Band(4, 2));
    ASSERT_EQ(m.History().UndoCount(), 1u);
    // Names count from 1: channel 4 is the first output, and band index 2 is PEQ 3.
    EXPECT_EQ(StepText(m.History().UndoName()), "Out1 PEQ 3");

    // Read only after the link has come to rest, so that no late frame of the drag is counted as
    // part of the undo.
    const std::uint32_t peqBefore = unit.Snapshot().received[code::kPeq];
    const std::uint32_t editsBefore = EditsReceived();
    main->Edits().Undo();
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(before));
    WAIT_FOR(unit.Snapshot().received[code::kPeq] == peqBefore + 1, kSyncWaitMs);
    // One more PEQ command and one more command in total: the undo sent the old band and nothing
    // beside it.
    EXPECT_EQ(EditsReceived(), editsBefore + 1);
    main->Edits().Redo();
    EXPECT_EQ(m.band(4, 2), dragged);
}

TEST_F(EditHistoryTest, UndoOfALinkChangeRestoresMasksCaptionsAndTheCopiedChannel) {
    ASSERT_NO_FATAL_FAILURE(Online([](sim::SimUnit& u) {
        // Makes Out2 differ from Out1 in gain and in one band, so that linking overwrites
        // something the undo has to bring back.
        u.State().current.SetU16(layout::OutputAt(1) + layout::kOutGain, 123);
        u.State().current.SetBand(5, 4, {150, 99, 12, 1});
    }));
    LUnitControl& m = Model();
    const PresetImage before = m.image;
    // Out2 follows Out1 through the link dialog, as a user sets it.
    TfmLinkSel* links = main->Windows().linkSel;
    // exec() does not return until the dialog closes, so the clicks have to be queued beforehand;
    // the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        links->findChild<QAbstractButton*>("rzb2LinkOut1")->click();
        links->findChild<QAbstractButton*>("bnSet")->click();
    });
    links->exec();
    WAIT_FOR(main->PageButton(5)->text() == "2=1", kSyncWaitMs);
    // The unit is read again to confirm the change; the history survives it.
    WAIT_FOR(unit.Snapshot().received[code::kReadBlock] == 18, kSyncWaitMs);
    WAIT_FOR(KeptDiff(unit.Snapshot().current, m.image).empty(), kSyncWaitMs);
    ASSERT_EQ(m.gain(5), m.gain(4));
    ASSERT_EQ(m.History().UndoCount(), 1u);
    EXPECT_EQ(StepText(m.History().UndoName()), "Link");

    // On Out2's page, which shows its leader's controls while linked.
    main->SwitchPage(5);
    main->Edits().Undo();
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(before));
    EXPECT_EQ(main->CurrentPage(), kGainPage);
    EXPECT_EQ(m.gain(5), 123);
    EXPECT_EQ(main->PageButton(5)->text(), "Out2");
    // Out2 is at position 1 of its side, so a group of 2 holds that channel alone.
    EXPECT_EQ(m.LinkGroup(5), 1 << 1);
}

TEST_F(EditHistoryTest, UndoOfOpeningAPresetFileRestoresTheWholeProgram) {
    ASSERT_NO_FATAL_FAILURE(Online());
    LUnitControl& m = Model();
    // A step of its own before the file is opened: the single undo must stop short of it, leaving
    // the gain at 77.
    m.SetGain(6, 77);
    const PresetImage before = m.image;
    ASSERT_TRUE(main->Storage().Exchanges().OpenPresetFile(files::BuildPresetFile(test::RandomProgram(5))));
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(m.image));
    EXPECT_EQ(StepText(m.History().UndoName()), "Preset File");
    main->Edits().Undo();
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(before));
    EXPECT_EQ(m.gain(6), 77);
}

TEST_F(EditHistoryTest, ABSendsOnlyWhatDiffersAndTenSwitchesLeaveNoDrift) {
    ASSERT_NO_FATAL_FAILURE(Online());
    LUnitControl& m = Model();
    EditMenu& edits = main->Edits();
    // Both sides start out equal, so the three edits that follow are the whole difference between
    // A and B, one command each.
    edits.CopyToOtherSide();
    m.SetGain(0, 11);
    m.SetPeqBand(6, 3, {200, 150, 40, 2}, false);
    m.SetMute(7, true);
    const PresetImage a = m.image;
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(a));
    const std::size_t stepsOfA = m.History().UndoCount();

    const std::uint32_t sent = EditsReceived();
    edits.SwitchSide();
    EXPECT_EQ(m.Side(), 1);
    WAIT_FOR(EditsReceived() == sent + 3, kSyncWaitMs);
    const PresetImage b = m.image;
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(b));
    // Checked again once the link is idle: the wait above could have been met just before a
    // surplus command arrived.
    EXPECT_EQ(EditsReceived(), sent + 3);
    EXPECT_FALSE(m.History().CanUndo());  // B's own history
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (!folder.isEmpty()) main->grab().save(folder + "/ab_side_b.png");

    // An even number of switches ends on the same side. The loop does not wait for the link, yet
    // each switch must still send its three commands, 30 in all.
    for (int i = 0; i < 10; ++i) edits.SwitchSide();
    EXPECT_EQ(m.Side(), 1);
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(b));
    EXPECT_EQ(EditsReceived(), sent + 3 + 10 * 3);
    edits.SwitchSide();
    ASSERT_NO_FATAL_FAILURE(ExpectUnitAndModel(a));
    // Twelve switches so far, 36 commands. A has its program back and, as the next line checks,
    // its own undo steps too.
    EXPECT_EQ(EditsReceived(), sent + 3 + 11 * 3);
    EXPECT_EQ(m.History().UndoCount(), stepsOfA);
    EXPECT_NE(main->findChild<QLabel*>("lbSide")->text().indexOf("A"), -1);
}

// The Edit menu names the step it takes back, in each language; with TESSALY_SCREENSHOTS=<folder>
// it is saved open in English and German.
TEST_F(EditHistoryTest, EditMenuNamesTheStepInEachLanguage) {
    ASSERT_NO_FATAL_FAILURE(Online());
    LUnitControl& m = Model();
    m.SetPeqBand(5, 2, {180, 120, 30, 0}, false);
    m.SetGain(0, 50);
    // Taking back the second of two edits leaves one step to undo and one to redo, so both menu
    // entries have something to name.
    main->Edits().Undo();
    auto* menu = main->findChild<QMenu*>("Edit");
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> bar = main->menuBar()->actions();
    ASSERT_GE(bar.size(), 2);
    EXPECT_EQ(bar[0]->objectName(), "File");
    EXPECT_EQ(bar[1]->objectName(), "Edit");
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    const struct {
        int tag;
        const char* undo;
        const char* redo;
        const char* shot;
    } cases[] = {{2, "Undo Out2 PEQ 3", "Redo InA Gain", "edit_menu_english"},
                 {3, "Rückgängig Out2 PEQ 3", "Wiederholen InA Verstärkung", "edit_menu_german"}};
    for (const auto& c : cases) {
        main->SelectLanguage(c.tag);
        // The title may carry an `&` that marks its shortcut letter, which is taken out before the
        // comparison.
        EXPECT_EQ(QString(menu->title()).remove('&'), GetSidText("SID_EDIT"));
        // popup() returns at once, unlike exec(), so the test can look at the entries while the
        // menu is open.
        menu->popup(main->mapToGlobal(QPoint(60, 20)));
        QCoreApplication::processEvents();
        EXPECT_EQ(main->findChild<QAction*>("Undo")->text(), QString::fromUtf8(c.undo));
        EXPECT_EQ(main->findChild<QAction*>("Redo")->text(), QString::fromUtf8(c.redo));
        EXPECT_FALSE(main->findChild<QAction*>("AB")->isEnabled());
        if (!folder.isEmpty()) {
            // The open menu is a window of its own; it is drawn where it stands over the main window.
            QPixmap shot = main->grab();
            QPainter p(&shot);
            // The menu's position is in screen coordinates; subtracting the main window's origin
            // gives the place within the grabbed picture.
            p.drawPixmap(menu->pos() - main->mapToGlobal(QPoint()), menu->grab());
            p.end();
            shot.save(folder + "/" + c.shot + ".png");
        }
        menu->hide();
    }
    // GetSidText takes no language, so the choice is shared beyond this window; English is
    // restored for whatever runs next in the same process.
    main->SelectLanguage(2);
}

}  // namespace
