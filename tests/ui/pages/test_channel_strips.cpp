// The channel strips in a stand-in window that records every command the model sends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <functional>
#include <map>
#include <memory>

#include "model/model_host.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "tests/support/recording_window.h"
#include "ui/pages/channel_strips.h"
#include "ui/pages/strip_rules.h"
#include "ui/text/localisation.h"
#include "ui/window/application.h"

using namespace tessaly;

namespace {

using test::Sent;

// The main window as far as the strips see it: page groups at the design geometry, the output
// page buttons, the model, the guard and a recording SendCommand.
class StripsHost final : public test::RecordingWindow {
  public:
    // The pointers in pageButtons are indexed by channel, so with four inputs the button for Out1
    // lands in slot 4. They are made before strips.Build() so that the strips find a complete
    // window. The window is their parent and deletes them.
    StripsHost() : RecordingWindow(42) {
        for (int n = 1; n <= 4; ++n) {
            auto* page = new QPushButton(&window);
            page->setObjectName(QString("rzbMenuOut%1").arg(n));
            pageButtons[kInputs + n - 1] = page;
        }
        strips.Build();
    }

    // The main window's refresh order for the parts the strips own.
    void Refresh() {
        // Setting sliders and buttons below fires their change signals. The flag marks those
        // changes as coming from the model, and the refresh tests expect that no command goes out
        // for them.
        updating = true;
        for (int ch = 0; ch < kInputs; ++ch) strips.RefreshInput(ch);
        for (int ch = kInputs; ch < kChannels; ++ch) strips.RefreshOutput(ch);
        strips.RefreshUnit();
        updating = false;
        // Runs only once the flag is down again, so whatever it does no longer counts as part of
        // the refresh.
        strips.AfterRefresh();
    }

    // Finds a control by object name and type. A wrong name or type records a failure that names
    // the control and then returns null. The callers use the pointer at once, so the message is
    // there to explain the crash that follows.
    template <class W>
    W* Get(const QString& name) {
        W* w = window.findChild<W*>(name);
        if (!w) ADD_FAILURE() << "no control " << name.toStdString();
        return w;
    }
    QSlider* Slider(const QString& name) { return Get<QSlider>(name); }
    QLineEdit* Box(const QString& name) { return Get<QLineEdit>(name); }
    QPushButton* Button(const QString& name) { return Get<QPushButton>(name); }
    QLabel* Label(const QString& name) { return Get<QLabel>(name); }

    // Read through the lambda below at each call, so a test may switch it after the host is built,
    // as long as it does so before Refresh().
    bool digitalInput = false;
    // Declared last: digitalInput already has its value when the strips are constructed, and the
    // strips are destroyed before the base class with its window and model.
    ChannelStrips strips{*this, [this] { return digitalInput; }};
};

// Writes straight into the preset image, past the model's own edit path. No command is recorded
// and the controls keep their old state until the next Refresh(). The channel must be an output, 4
// to 7, because the image counts outputs from 0: channel 5 is the block of Out2.
void SetOutputDelay(LUnitControl& m, int ch, int samples) {
    m.image.SetU16(layout::OutputAt(ch - kInputs) + layout::kOutDelay, static_cast<std::uint16_t>(samples));
}

// Bit n of the mask stands for output n + 1, so 0b0101 joins Out1 and Out3. The mask sits with the
// leader, Out1, and the follower's own mask is 0. Like SetOutputDelay, this needs a Refresh()
// before the controls agree with it.
void LinkOut1AndOut3(LUnitControl& m) {
    m.image.SetU16(layout::OutputAt(0) + layout::kOutLinkMask, 0b0101);
    m.image.SetU16(layout::OutputAt(2) + layout::kOutLinkMask, 0);
}

// Replaces the whole text and then presses Return, which is what makes the box take the entry.
// Setting the text alone would not commit anything.
void Type(QLineEdit* box, const QString& text) {
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Sends the focus event by hand, so the box need not really hold the keyboard focus. sendEvent
// delivers at once, and the result can be checked on the next line.
void LeaveBox(QLineEdit* box) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &out);
}

// Position is relative to the widget and may lie outside it, as during a drag that leaves the
// widget. `held` is the button state after the event, as Qt reports it: the left button on a
// press, none on a release.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    // In Qt a move names no button of its own; a drag shows only in the held buttons.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Each test gets a fresh window, model and command record, so nothing carries over from one case
// to the next.
struct StripsTest : ::testing::Test {
    std::unique_ptr<StripsHost> host = std::make_unique<StripsHost>();
};

// ---- gain ----

struct GainCase {
    // From -200 up a step is 0.1 dB, below it 0.5 dB. Position -201 is therefore -20.5 dB, and
    // -280 is -20 - 80 * 0.5 = -60 dB.
    int position;
    const char* text;
    // Position plus 280, which keeps the value unsigned: -280 is stored as 0 and 120 as 400.
    std::uint16_t stored;
};

class GainEditTest : public StripsTest, public ::testing::WithParamInterface<GainCase> {};

// Runs each position on an input, which has one gain slider, and on an output, which has a second
// one on its own page.
TEST_P(GainEditTest, SliderShowsTheTextAndSendsTheStoredValue) {
    const GainCase& c = GetParam();
    for (auto [name, ch] : {std::pair{"InA", 0}, std::pair{"Out2", 5}}) {
        QSlider* s = host->Slider(QString("isGainBackup") + name);
        // A slider signals only when its value changes. Moving it off the target first makes sure
        // the next setValue counts as an edit, also for position 0; the command from this
        // preparation is then dropped.
        s->setValue(c.position == 0 ? 1 : 0);
        host->sent.clear();
        s->setValue(c.position);
        EXPECT_EQ(host->Box(QString("cvdGainBackup") + name)->text(), c.text) << name;
        EXPECT_EQ(host->model.gain(ch), c.stored) << name;
        ASSERT_EQ(host->sent.size(), 1u) << name;
        EXPECT_EQ(host->sent[0].code, code::kGain);
        // Channel first, then the stored value with the low byte first. For 280, which is 0x0118,
        // the bytes are 0x18 and 0x01.
        EXPECT_EQ(host->sent[0].data,
                  (Bytes{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(c.stored & 0xFF),
                         static_cast<std::uint8_t>(c.stored >> 8)}));
        EXPECT_FALSE(host->sent[0].append);
    }
    // The output's second view follows with the same text.
    EXPECT_EQ(host->Slider("isGainOut2")->value(), c.position);
    EXPECT_EQ(host->Box("cvdGainOut2")->text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Positions, GainEditTest,
                         ::testing::Values(GainCase{-200, "-20.0dB", 80}, GainCase{-201, "-20.5dB", 79},
                                           GainCase{-280, "-60.0dB", 0}, GainCase{0, "+0.0dB", 280},
                                           GainCase{120, "+12.0dB", 400}));

// The view that follows must not send again for its own change. Two moves, one on each page,
// therefore give exactly two commands, and the last one stores -37 + 280 = 243.
TEST_F(StripsTest, OutputGainOnEitherPageMovesBothViewsWithOneCommandPerStep) {
    host->Slider("isGainOut2")->setValue(55);
    EXPECT_EQ(host->Slider("isGainBackupOut2")->value(), 55);
    EXPECT_EQ(host->Box("cvdGainBackupOut2")->text(), "+5.5dB");
    host->Slider("isGainBackupOut2")->setValue(-37);
    EXPECT_EQ(host->Slider("isGainOut2")->value(), -37);
    EXPECT_EQ(host->Box("cvdGainOut2")->text(), "-3.7dB");
    EXPECT_EQ(host->sent.size(), 2u);
    EXPECT_EQ(host->model.gain(5), 243);
}

// ---- linked channels ----

struct LinkedEdit {
    const char* name;
    // The action on Out3, done through its controls like a user would, so that the whole path from
    // the widget to the command is covered.
    std::function<void(StripsHost&)> edit;
    // The code that every command sent by the edit must carry.
    std::uint8_t code;
};

class LinkedEditTest : public StripsTest, public ::testing::WithParamInterface<LinkedEdit> {
  protected:
    // The link is written into the image first and the refresh follows, so both strips start from
    // the same linked state before the edit.
    void SetUp() override {
        LinkOut1AndOut3(host->model);
        host->Refresh();
    }
};

// Compares the follower that was edited with its leader in three places: the controls on both
// pages, the delay display, and the image. The unlinked outputs are compared with a copy taken
// before the edit, which shows that the link reaches no further than its mask.
TEST_P(LinkedEditTest, Out3EditShowsOnOut1OnBothPagesAndCommandsNameOut3Only) {
    const PresetImage before = host->model.image;
    GetParam().edit(*host);

    ASSERT_FALSE(host->sent.empty());
    for (const Sent& s : host->sent) {
        EXPECT_EQ(s.code, GetParam().code);
        // The first data byte is the channel, and 6 is Out3. The change to Out1 must not appear as
        // a command of its own.
        EXPECT_EQ(s.data.at(0), 6);
    }
    for (auto prefix : {"isGainBackupOut", "isGainOut", "isDelayOut"})
        EXPECT_EQ(host->Slider(prefix + QString("1"))->value(), host->Slider(prefix + QString("3"))->value())
            << prefix;
    for (auto prefix : {"cvdGainBackupOut", "cvdGainOut", "cvdDelayOut"})
        EXPECT_EQ(host->Box(prefix + QString("1"))->text(), host->Box(prefix + QString("3"))->text())
            << prefix;
    for (auto prefix : {"rzbMuteBackupOut", "rzbMuteOut", "rzbPhaseBackupOut", "rzbPhaseOut"}) {
        QPushButton* out1 = host->Button(prefix + QString("1"));
        QPushButton* out3 = host->Button(prefix + QString("3"));
        EXPECT_EQ(out1->isChecked(), out3->isChecked()) << prefix;
        EXPECT_EQ(out1->text(), out3->text()) << prefix;
    }
    EXPECT_EQ(host->Get<QLabel>("imDelayOut1")->x(), host->Get<QLabel>("imDelayOut3")->x());
    EXPECT_EQ(host->Label("lbFftDelayTimeOut1")->text(), host->Label("lbFftDelayTimeOut3")->text());
    EXPECT_EQ(host->Label("lbDelayLineOut1")->text(), host->Label("lbDelayLineOut3")->text());

    // Out1 and Out3 hold the same values; Out2 and Out4 are untouched.
    const auto& img = host->model.image;
    for (std::size_t off : {layout::kOutGain, layout::kOutPolarity, layout::kOutDelay}) {
        EXPECT_EQ(img.U16(layout::OutputAt(0) + off), img.U16(layout::OutputAt(2) + off)) << off;
        EXPECT_EQ(img.U16(layout::OutputAt(1) + off), before.U16(layout::OutputAt(1) + off)) << off;
        EXPECT_EQ(img.U16(layout::OutputAt(3) + off), before.U16(layout::OutputAt(3) + off)) << off;
    }
    // Mutes of all outputs share one word, one bit for each output: bit 0 is Out1 and bit 2 is
    // Out3.
    EXPECT_EQ((img.U16(layout::kOutputMuteMask) >> 0) & 1, (img.U16(layout::kOutputMuteMask) >> 2) & 1);
    // 0b1010 picks Out2 and Out4, whose bits must be as they were.
    EXPECT_EQ(img.U16(layout::kOutputMuteMask) & 0b1010, before.U16(layout::kOutputMuteMask) & 0b1010);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, LinkedEditTest,
    ::testing::Values(
        LinkedEdit{"GainPageDrag",
                   [](StripsHost& h) {
                       // Several steps, as in a drag, with -210 inside the coarse range below -20
                       // dB. The views have to agree after the last one, 17.
                       for (int p : {-5, -60, -210, 17}) h.Slider("isGainBackupOut3")->setValue(p);
                   },
                   code::kGain},
        LinkedEdit{"OutputPageDrag",
                   [](StripsHost& h) {
                       for (int p : {40, 41, -100}) h.Slider("isGainOut3")->setValue(p);
                   },
                   code::kGain},
        LinkedEdit{"MuteGainPage", [](StripsHost& h) { h.Button("rzbMuteBackupOut3")->click(); },
                   code::kMute},
        LinkedEdit{"MuteOutputPage",
                   [](StripsHost& h) {
                       // An odd number of clicks ends in the opposite state. After an even number
                       // both outputs would be back at the start, and equal buttons would prove
                       // little.
                       h.Button("rzbMuteOut3")->click();
                       h.Button("rzbMuteOut3")->click();
                       h.Button("rzbMuteOut3")->click();
                   },
                   code::kMute},
        LinkedEdit{"PhaseGainPage", [](StripsHost& h) { h.Button("rzbPhaseBackupOut3")->click(); },
                   code::kPolarity},
        LinkedEdit{"PhaseOutputPage", [](StripsHost& h) { h.Button("rzbPhaseOut3")->click(); },
                   code::kPolarity},
        LinkedEdit{"DelaySlider", [](StripsHost& h) { h.Slider("isDelayOut3")->setValue(12345); },
                   code::kDelay},
        LinkedEdit{"TypedDelay", [](StripsHost& h) { Type(h.Box("cvdDelayOut3"), "250"); }, code::kDelay}),
    [](const auto& info) { return std::string(info.param.name); });

// The same link with exact values instead of comparisons, so two views that are equally wrong
// cannot pass.
TEST_F(StripsTest, GainPageMoveOfOut3WithOut1LinkedMovesOut1OnBothPages) {
    LinkOut1AndOut3(host->model);
    host->Refresh();
    host->Slider("isGainBackupOut3")->setValue(-90);
    EXPECT_EQ(host->Slider("isGainBackupOut1")->value(), -90);
    EXPECT_EQ(host->Slider("isGainOut1")->value(), -90);
    EXPECT_EQ(host->Box("cvdGainOut1")->text(), "-9.0dB");
    EXPECT_EQ(host->Box("cvdGainBackupOut1")->text(), "-9.0dB");
    EXPECT_EQ(host->Slider("isGainOut2")->value(), 0);
    ASSERT_EQ(host->sent.size(), 1u);
    // Channel 6, then -90 + 280 = 190, which fits in the low byte.
    EXPECT_EQ(host->sent[0].data, (Bytes{6, 190, 0}));
}

// The edits start at different members of the group: gain on InD, phase on InC, mute on the leader
// InB. All three strips must end up the same whichever one was touched, while InA stays out of it.
TEST_F(StripsTest, LinkedInputsFollowAndMuteAndPhaseCaptionsCopy) {
    host->model.image.SetU16(layout::InputAt(1) + layout::kInLinkMask, 0b1110);  // InB leads InC, InD
    host->model.image.SetU16(layout::InputAt(2) + layout::kInLinkMask, 0);
    host->model.image.SetU16(layout::InputAt(3) + layout::kInLinkMask, 0);
    host->Refresh();
    host->Slider("isGainBackupInD")->setValue(-150);
    host->Button("rzbPhaseBackupInC")->click();
    host->Button("rzbMuteBackupInB")->click();
    for (const char* name : {"InB", "InC", "InD"}) {
        EXPECT_EQ(host->Slider(QString("isGainBackup") + name)->value(), -150) << name;
        EXPECT_EQ(host->Button(QString("rzbPhaseBackup") + name)->text(), "Inverse") << name;
        EXPECT_TRUE(host->Button(QString("rzbMuteBackup") + name)->isChecked()) << name;
    }
    EXPECT_EQ(host->Slider("isGainBackupInA")->value(), 0);
    EXPECT_EQ(host->Button("rzbPhaseBackupInA")->text(), "Normal");
    // Bits 1 to 3 are set: muting InB muted InC and InD as well.
    EXPECT_EQ(host->model.image.U16(layout::kInputMuteMask), 0b1110);
    std::vector<int> channels;
    for (const Sent& s : host->sent) channels.push_back(s.data.at(0));
    // One command for each edit, in the order of the edits, naming the channel that was touched
    // and not the leader.
    EXPECT_EQ(channels, (std::vector<int>{3, 2, 1}));
}

// Goes both ways: phase is clicked on the output's page and mute on the gain page. Exactly two
// commands show that the copy to the other page sends nothing.
TEST_F(StripsTest, OutputMuteAndPhaseCopyToTheOtherPage) {
    host->Button("rzbPhaseOut2")->click();
    EXPECT_TRUE(host->Button("rzbPhaseBackupOut2")->isChecked());
    EXPECT_EQ(host->Button("rzbPhaseBackupOut2")->text(), "Inverse");
    EXPECT_EQ(host->Button("rzbPhaseOut2")->text(), "Inverse");
    host->Button("rzbMuteBackupOut2")->click();
    EXPECT_TRUE(host->Button("rzbMuteOut2")->isChecked());
    EXPECT_EQ(host->Button("rzbMuteOut2")->text(), "Mute");  // the mute caption never changes
    EXPECT_EQ(host->model.polarity(5), 1);
    EXPECT_EQ(host->model.muted(5), 1);
    ASSERT_EQ(host->sent.size(), 2u);
    EXPECT_EQ(host->sent[0].code, code::kPolarity);
    EXPECT_EQ(host->sent[0].data, (Bytes{5, 1}));
    EXPECT_EQ(host->sent[1].code, code::kMute);
    EXPECT_EQ(host->sent[1].data, (Bytes{5, 1}));
}

// ---- typed delays ----

enum class How { Enter, Leave };

struct TypedCase {
    // 0 reads and shows milliseconds, 1 metres, 2 feet.
    int unit;
    const char* typed;
    int samples;        // -1: the delay stays at 441
    // For a refused number this depends on how the box was left: Return keeps the typed text there
    // to be corrected, leaving the box puts the current delay back.
    const char* shown;  // box text afterwards
    How how = How::Enter;
};

// GoogleTest finds this by argument lookup and uses it to print the case when it fails, in place
// of the raw bytes of the struct.
void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << '"' << c.typed << "\" unit " << c.unit;
}

class TypedDelayTest : public StripsTest, public ::testing::WithParamInterface<TypedCase> {};

// Starts at 441 samples, about 10 ms, then enters the text with Return or by leaving the box.
// Model, slider, box, time label and command are checked together, because a refused entry may
// change the box but none of the others.
TEST_P(TypedDelayTest, StoresTheParsedDelayOrRestoresTheText) {
    const TypedCase& c = GetParam();
    host->model.image.SetU16(layout::kDelayUnit, static_cast<std::uint16_t>(c.unit));
    SetOutputDelay(host->model, 5, 441);
    // Needed after both writes to the image: the box must show 441 samples in the unit of the case
    // before anything is typed.
    host->Refresh();
    QLineEdit* box = host->Box("cvdDelayOut2");
    if (c.how == How::Enter) {
        Type(box, c.typed);
    } else {
        box->setText(c.typed);
        LeaveBox(box);
    }
    const int expected = c.samples < 0 ? 441 : c.samples;
    EXPECT_EQ(host->model.delay(5), expected);
    EXPECT_EQ(host->Slider("isDelayOut2")->value(), expected);
    EXPECT_EQ(box->text(), c.shown);
    EXPECT_EQ(box->cursorPosition(), box->text().size());
    // The label always tells the stored delay. With "700" refused on Return, the box still reads
    // "700" while the label stays at the text for 441 samples.
    const QString time =
        c.samples < 0 ? QString::fromStdString(FormatDelayText(441, c.unit)) : QString(c.shown);
    EXPECT_EQ(host->Label("lbFftDelayTimeOut2")->text(), time);
    // An entry that leads to the delay already set, such as "0.01 s" for 441 samples, is accepted
    // but sends nothing.
    if (c.samples < 0 || c.samples == 441) {
        EXPECT_TRUE(host->sent.empty());
    } else {
        ASSERT_EQ(host->sent.size(), 1u);
        EXPECT_EQ(host->sent[0].code, code::kDelay);
        // Low byte first again: 29988 is 0x7524, so the data is 5, 0x24, 0x75.
        EXPECT_EQ(host->sent[0].data, (Bytes{5, static_cast<std::uint8_t>(expected & 0xFF),
                                             static_cast<std::uint8_t>(expected >> 8)}));
    }
}

// 680 ms are 29988 samples, 44.1 to the millisecond. "9.98" gives about 440.1, is stored as 440,
// and is shown as 440 / 44.1 = 9.977 ms. Suffixes are taken in either letter case, with or without
// a space, and "s" scales by 1000. In metres "1" gives 128 samples, in feet 39.
INSTANTIATE_TEST_SUITE_P(
    Entries, TypedDelayTest,
    // Milliseconds go to the nearest sample; a number outside 0..680 ms is refused and stays.
    ::testing::Values(TypedCase{0, "9.98", 440, "9.977 ms"}, TypedCase{0, "9.98ms", 440, "9.977 ms"},
                      TypedCase{0, "9.98MS", 440, "9.977 ms"},
                      TypedCase{0, "9.98mS", 440, "9.977 ms", How::Leave},
                      TypedCase{0, "0.01 s", 441, "10.000 ms"}, TypedCase{0, "679.98", 29987, "679.977 ms"},
                      TypedCase{0, "680", 29988, "680.000 ms"}, TypedCase{0, "700", -1, "700"},
                      TypedCase{0, "700", -1, "10.000 ms", How::Leave}, TypedCase{0, "-5", -1, "-5"},
                      TypedCase{0, "abc", -1, "10.000 ms", How::Leave}, TypedCase{0, "", -1, "10.000 ms"},
                      TypedCase{1, "1", 128, "0.997 m"}, TypedCase{1, "1 m", 128, "0.997 m", How::Leave},
                      TypedCase{2, "1", 39, "0.997 ft"}, TypedCase{2, "1FT", 39, "0.997 ft"},
                      // The shown text read back would lose a sample (10.000 ms is 440.99 samples).
                      TypedCase{0, "10.000 ms", -1, "10.000 ms"},
                      TypedCase{0, "10.000 ms", -1, "10.000 ms", How::Leave},
                      TypedCase{2, "11.270 ft", -1, "11.270 ft"}));

// Text such as "1.2.3" is not a number at all, which is handled apart from a number out of range:
// an error box names the text, and the text stays in the box.
TEST_F(StripsTest, TypedDelayThatIsNoNumberShowsTheErrorAndKeepsTheText) {
    QStringList shown;
    // Collects the messages in place of a modal box, which would hold up the test until someone
    // closed it.
    TessalyApplication::SetErrorBox([&](const QString& m) { shown << m; });
    SetOutputDelay(host->model, 4, 441);
    host->Refresh();
    for (const char* typed : {"1.2.3", "1,5"}) {
        Type(host->Box("cvdDelayOut1"), typed);
        EXPECT_EQ(host->Box("cvdDelayOut1")->text(), typed);
    }
    // The handler refers to the local list, so it has to go before the list does.
    TessalyApplication::SetErrorBox({});
    EXPECT_EQ(shown, (QStringList{"'1.2.3' is not a valid floating point value",
                                  "'1,5' is not a valid floating point value"}));
    EXPECT_EQ(host->model.delay(4), 441);
    EXPECT_TRUE(host->sent.empty());
}

// After the first Return the box reads 9.977 ms, a rounded text. Neither leaving the box nor
// pressing Return on that text again may move the delay off 440 or send a second command.
TEST_F(StripsTest, EnterThenLeavingTheBoxKeepsTheTypedDelay) {
    QLineEdit* box = host->Box("cvdDelayOut4");
    Type(box, "9.98");
    LeaveBox(box);
    Type(box, box->text());
    EXPECT_EQ(host->model.delay(7), 440);
    EXPECT_EQ(host->sent.size(), 1u);
}

// ---- delay unit ----

TEST_F(StripsTest, UnitSwitchRewritesAllFourDelayTextsAndSendsOneUnitCommand) {
    // Covers both ends of the range, 0 and 29988, and two values between them, so each of the four
    // texts differs.
    for (auto [ch, s] : {std::pair{4, 441}, {5, 0}, {6, 29988}, {7, 128}}) SetOutputDelay(host->model, ch, s);
    host->Refresh();
    const PresetImage before = host->model.image;
    EXPECT_EQ(host->Box("cvdDelayOut1")->text(), "10.000 ms");

    // Only the way the delays are written changes. 441 samples turn from 10.000 ms into 11.270 ft,
    // while the stored sample counts stay the same.
    host->Button("rzbUnit2")->click();

    EXPECT_EQ(host->Box("cvdDelayOut1")->text(), "11.270 ft");
    EXPECT_EQ(host->Box("cvdDelayOut2")->text(), "0.000 ft");
    EXPECT_EQ(host->Box("cvdDelayOut3")->text(), "766.329 ft");
    EXPECT_EQ(host->Box("cvdDelayOut4")->text(), QString::fromStdString(FormatDelayText(128, 2)));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(host->Label(QString("lbFftDelayTimeOut%1").arg(n))->text(),
                  host->Box(QString("cvdDelayOut%1").arg(n))->text());
    // The unit is one setting for the whole device: one command with the unit as its only byte,
    // and no delay commands although all four texts changed.
    ASSERT_EQ(host->sent.size(), 1u);
    EXPECT_EQ(host->sent[0].code, code::kDelayUnit);
    EXPECT_EQ(host->sent[0].data, Bytes{2});
    EXPECT_EQ(host->model.delayUnit(), 2);
    for (int o = 0; o < 4; ++o)
        EXPECT_EQ(host->model.delay(kInputs + o), before.U16(layout::OutputAt(o) + layout::kOutDelay));

    // Typed values now read in feet.
    Type(host->Box("cvdDelayOut2"), "1");
    // One foot is 39 samples. Read as a millisecond it would have been 44, so the result shows
    // that the new unit applies to input too.
    EXPECT_EQ(host->model.delay(5), 39);
}

// Values other than 0, 1 and 2 can stand in a loaded image. They are shown as unit 0 but are not
// corrected in the image.
TEST_F(StripsTest, UnknownUnitInTheImageShowsMillisecondsAndSendsNothing) {
    SetOutputDelay(host->model, 4, 441);
    // Starts from feet, so that the milliseconds expected below must come from a fresh rewrite and
    // not from a text left over.
    host->model.image.SetU16(layout::kDelayUnit, 2);
    host->Refresh();
    ASSERT_EQ(host->Box("cvdDelayOut1")->text(), "11.270 ft");

    for (int unit : {3, 0xFFFF}) {
        host->model.image.SetU16(layout::kDelayUnit, static_cast<std::uint16_t>(unit));
        // Taken after the odd unit is written, so the comparison shows that the refresh leaves
        // even that value alone.
        const PresetImage before = host->model.image;
        host->Refresh();
        EXPECT_EQ(host->Box("cvdDelayOut1")->text(), "10.000 ms") << unit;
        EXPECT_EQ(host->Label("lbFftDelayTimeOut1")->text(), "10.000 ms") << unit;
        EXPECT_TRUE(host->Button("rzbUnit0")->isChecked()) << unit;
        EXPECT_TRUE(host->sent.empty()) << unit;
        EXPECT_TRUE(host->model.image == before) << unit;
    }
}

// PageShown takes a channel number: 6 is the page of the follower Out3, 4 that of the leader Out1.
// While Out3's page is up, the strip of Out1 carries the name Out3, and it gets its own name back
// on page 4. This is display only, so nothing is sent.
TEST_F(StripsTest, FollowersPageNamesTheLeadersStripAsTheFollower) {
    LinkOut1AndOut3(host->model);
    host->strips.PageShown(6);
    EXPECT_EQ(host->Label("lbGainNameOut1")->text(), "Out3");
    EXPECT_EQ(host->Label("lbGainNameOut3")->text(), "Out3");
    host->strips.PageShown(4);
    EXPECT_EQ(host->Label("lbGainNameOut1")->text(), "Out1");
    EXPECT_TRUE(host->sent.empty());
}

// ---- refresh ----

TEST_F(StripsTest, RefreshFillsEveryControlSendsNothingAndLeavesTheModel) {
    host->digitalInput = true;
    auto& img = host->model.image;
    for (int i = 0; i < kInputs; ++i) {
        // Gives 10, 105, 200 and 295, so InB stands at 105 - 280 = -175, which is -17.5 dB. None
        // of them is 280, the stored value of slider position 0.
        img.SetU16(layout::InputAt(i) + layout::kInGain, static_cast<std::uint16_t>(10 + 95 * i));
        img.SetU16(layout::InputAt(i) + layout::kInPolarity, static_cast<std::uint16_t>(i % 2));
        img.SetU16(layout::InputAt(i) + layout::kInSource, static_cast<std::uint16_t>(i >= 2));
    }
    for (int o = 0; o < 4; ++o) {
        img.SetU16(layout::OutputAt(o) + layout::kOutGain, static_cast<std::uint16_t>(5 + 99 * o));
        // Out1 and Out3 get 3 and not 1: any value other than 0 has to show as inverted.
        img.SetU16(layout::OutputAt(o) + layout::kOutPolarity, static_cast<std::uint16_t>(o % 2 ? 0 : 3));
        img.SetU16(layout::OutputAt(o) + layout::kOutDelay, static_cast<std::uint16_t>(1 + 9000 * o));
    }
    img.SetU16(layout::kInputMuteMask, 0b0101);
    img.SetU16(layout::kOutputMuteMask, 0b1001);
    img.SetU16(layout::kDelayUnit, 1);
    // Eight characters fill the name field completely, with no terminating zero. The tooltip must
    // still end the name after the eighth.
    const char name[8] = {'S', 'u', 'b', 'w', 'o', 'o', 'f', 'r'};
    std::copy(name, name + 8, img.Field(layout::OutputAt(1) + layout::kOutName, 8).begin());
    const PresetImage before = img;

    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
    for (QSlider* s : host->window.findChildren<QSlider*>())
        spies.emplace_back(s->objectName(), std::make_unique<QSignalSpy>(s, &QSlider::valueChanged));
    // Eight gain sliders on the gain page, four on the output pages and four for delay.
    ASSERT_EQ(spies.size(), 16u);

    host->Refresh();

    EXPECT_TRUE(host->sent.empty());
    EXPECT_EQ(host->model.image.bytes(), before.bytes());
    EXPECT_FALSE(host->UpdatingScreen());
    // Every slider really signalled a change during the refresh. Without this, the empty command
    // list would not show that the guard held anything back.
    for (const auto& [name, spy] : spies) EXPECT_GE(spy->count(), 1) << name.toStdString();

    EXPECT_EQ(host->Slider("isGainBackupInB")->value(), -175);
    EXPECT_EQ(host->Box("cvdGainBackupInB")->text(), "-17.5dB");
    EXPECT_EQ(host->Slider("isGainOut3")->value(), -77);
    EXPECT_EQ(host->Slider("isGainBackupOut3")->value(), -77);
    EXPECT_EQ(host->Box("cvdGainOut3")->text(), "-7.7dB");
    EXPECT_EQ(host->Button("rzbPhaseBackupInB")->text(), "Inverse");
    EXPECT_TRUE(host->Button("rzbPhaseBackupInB")->isChecked());
    EXPECT_EQ(host->Button("rzbPhaseBackupInA")->text(), "Normal");
    EXPECT_TRUE(host->Button("rzbPhaseOut1")->isChecked());
    EXPECT_EQ(host->Button("rzbPhaseBackupOut1")->text(), "Inverse");
    EXPECT_TRUE(host->Button("rzbMuteBackupInC")->isChecked());
    EXPECT_FALSE(host->Button("rzbMuteBackupInB")->isChecked());
    EXPECT_TRUE(host->Button("rzbMuteOut4")->isChecked());
    EXPECT_TRUE(host->Button("rzbMuteBackupOut4")->isChecked());
    EXPECT_FALSE(host->Button("rzbMuteOut2")->isChecked());
    EXPECT_TRUE(host->Get<QRadioButton>("rzrSwitchAInB")->isChecked());
    EXPECT_TRUE(host->Get<QRadioButton>("rzrSwitchBInC")->isChecked());
    EXPECT_TRUE(host->Get<QPushButton>("rzbMenuOut2")->toolTip().contains("Out2 (Subwoofr)"));

    EXPECT_TRUE(host->Button("rzbUnit1")->isChecked());
    for (int n = 1; n <= 4; ++n) {
        const int s = 1 + 9000 * (n - 1);
        EXPECT_EQ(host->Slider(QString("isDelayOut%1").arg(n))->value(), s);
        EXPECT_TRUE(host->Box(QString("cvdDelayOut%1").arg(n))->text().endsWith(" m"));
        QLabel* marker = host->Label(QString("imDelayOut%1").arg(n));
        QLabel* time = host->Label(QString("lbFftDelayTimeOut%1").arg(n));
        // The marker's place depends only on the delay and the width of 1005. Its left edge runs
        // from 40 for no delay to 955 for 29988 samples.
        EXPECT_EQ(marker->x(), DelayMarkerLeft(1005, s));
        EXPECT_EQ(time->x(), marker->x() + 30);
        EXPECT_EQ(time->y(), marker->y() + 30 / 4);
        // The line is drawn as text, one character for each full 6 pixels the marker has moved
        // from 40. At the far end that is 915 / 6 = 152 characters.
        EXPECT_EQ(host->Label(QString("lbDelayLineOut%1").arg(n))->text().size(), (marker->x() - 40) / 6);
    }
    EXPECT_EQ(host->Box("cvdDelayOut2")->text(), QString::fromStdString(FormatDelayText(9001, 1)));
}

// The image asks for source B on InA, yet with the option off the radios stay hidden on A and the
// plain input label is shown in their place.
TEST_F(StripsTest, WithoutTheDigitalOptionRefreshLeavesTheSourceRadios) {
    host->model.image.SetU16(layout::InputAt(0) + layout::kInSource, 1);
    host->Refresh();
    EXPECT_TRUE(host->Get<QRadioButton>("rzrSwitchAInA")->isChecked());
    EXPECT_TRUE(host->Get<QRadioButton>("rzrSwitchAInA")->isHidden());
    EXPECT_FALSE(host->Label("lbGainBackupInA")->isHidden());
}

// Switches InC to B and back, then InD to B. The three commands carry the input and the source, 0
// for A and 1 for B, and the other inputs keep their choice.
TEST_F(StripsTest, SourceRadioSelectsTheInputSourceOfThatInputOnly) {
    host->Get<QRadioButton>("rzrSwitchBInC")->click();
    EXPECT_TRUE(host->Get<QRadioButton>("rzrSwitchBInC")->isChecked());
    EXPECT_FALSE(host->Get<QRadioButton>("rzrSwitchAInC")->isChecked());
    EXPECT_TRUE(host->Get<QRadioButton>("rzrSwitchAInB")->isChecked());  // pairs are independent
    host->Get<QRadioButton>("rzrSwitchAInC")->click();
    host->Get<QRadioButton>("rzrSwitchBInD")->click();
    EXPECT_EQ(host->model.image.U16(layout::InputAt(2) + layout::kInSource), 0);
    EXPECT_EQ(host->model.image.U16(layout::InputAt(3) + layout::kInSource), 1);
    ASSERT_EQ(host->sent.size(), 3u);
    for (const Sent& s : host->sent) EXPECT_EQ(s.code, code::kInputSource);
    EXPECT_EQ(host->sent[0].data, (Bytes{2, 1}));
    EXPECT_EQ(host->sent[1].data, (Bytes{2, 0}));
    EXPECT_EQ(host->sent[2].data, (Bytes{3, 1}));
}

// ---- marker dragging ----

TEST_F(StripsTest, MarkerDragFollowsThePointerAndStopsAtBothEnds) {
    LinkOut1AndOut3(host->model);
    host->Refresh();
    auto* line = host->Label("lbDelayLineOut3");
    const int mid = line->height() / 2;

    // Hovering with no button held: the hand appears over the marker only, which at delay 0 covers
    // x = 15 but not x = 200.
    Mouse(line, QEvent::MouseMove, {15, mid}, Qt::NoButton);
    EXPECT_EQ(line->cursor().shape(), Qt::PointingHandCursor);
    Mouse(line, QEvent::MouseMove, {200, mid}, Qt::NoButton);
    EXPECT_EQ(line->cursor().shape(), Qt::ArrowCursor);

    Mouse(line, QEvent::MouseButtonPress, {15, mid}, Qt::LeftButton);
    ASSERT_TRUE(host->strips.DelayDragging());
    // The marker was gripped at x = 15, and that offset is kept: the pointer at 415 puts the
    // marker 400 pixels along, not 415. The line then has 400 / 6 = 66 characters.
    Mouse(line, QEvent::MouseMove, {415, mid}, Qt::LeftButton);
    const int s = DelayDragSamples(400, 1005);
    EXPECT_EQ(host->Slider("isDelayOut3")->value(), s);
    EXPECT_EQ(host->model.delay(6), s);
    EXPECT_EQ(host->model.delay(4), s);
    EXPECT_EQ(host->Label("imDelayOut1")->x(), DelayMarkerLeft(1005, s));
    EXPECT_EQ(line->text().size(), 400 / 6);

    // Far beyond the widget. The delay stops at 29988 samples and the marker at 955 instead of
    // running off the line.
    Mouse(line, QEvent::MouseMove, {3000, mid}, Qt::LeftButton);
    EXPECT_EQ(host->Slider("isDelayOut3")->value(), 29988);
    EXPECT_EQ(host->Label("imDelayOut3")->x(), 955);
    EXPECT_EQ(line->text().size(), 915 / 6);
    EXPECT_EQ(host->Box("cvdDelayOut3")->text(), "680.000 ms");

    Mouse(line, QEvent::MouseMove, {-50, mid}, Qt::LeftButton);
    EXPECT_EQ(host->Slider("isDelayOut3")->value(), 0);
    EXPECT_EQ(line->text(), "");
    EXPECT_EQ(host->Label("imDelayOut3")->x(), 40);

    Mouse(line, QEvent::MouseButtonRelease, {-50, mid}, Qt::NoButton);
    EXPECT_FALSE(host->strips.DelayDragging());
    for (const Sent& c : host->sent) EXPECT_EQ(c.data.at(0), 6);
    // One command for each of the three moves; press, release and hovering send none.
    EXPECT_EQ(host->sent.size(), 3u);
}

// Tries to the right of the marker, above it and to the left of the line. The moves that follow
// have the button held, so they would change the delay if the press had been taken as a grip.
TEST_F(StripsTest, PressBesideTheMarkerDoesNotDrag) {
    auto* line = host->Label("lbDelayLineOut2");
    for (QPoint at : {QPoint{45, 26}, QPoint{15, 5}, QPoint{-1, 26}}) {
        Mouse(line, QEvent::MouseButtonPress, at, Qt::LeftButton);
        EXPECT_FALSE(host->strips.DelayDragging()) << at.x() << "," << at.y();
        Mouse(line, QEvent::MouseMove, {500, 26}, Qt::LeftButton);
        Mouse(line, QEvent::MouseButtonRelease, {500, 26}, Qt::NoButton);
    }
    EXPECT_EQ(host->Slider("isDelayOut2")->value(), 0);
    EXPECT_TRUE(host->sent.empty());
}

// ---- layout ----

// Controls that share a place on purpose: the source radios replace the input label, the user's
// name shares the label's row (and gives way to the radios), the name on an output's page stands
// in place of the "Gain" caption, the marker and its time label ride on the line.
bool MayOverlap(const QWidget* a, const QWidget* b) {
    // Compares name prefixes, so one entry covers all channels: "lbGainBackup" matches the labels
    // of inputs and outputs alike.
    auto is = [](const QWidget* w, const char* prefix) { return w->objectName().startsWith(prefix); };
    // Accepts the two widgets in either order, because the caller meets every pair of siblings
    // from both sides.
    auto pair = [&](const char* x, const char* y) {
        return (is(a, x) && is(b, y)) || (is(a, y) && is(b, x));
    };
    return pair("lbGainBackupIn", "rzrSwitch") || pair("lbGainBackup", "lbGainChName") ||
           pair("lbGainChNameIn", "rzrSwitch") || pair("lbGainOut", "lbChNameOut") ||
           pair("lbDelayLineOut", "imDelayOut") || pair("lbDelayLineOut", "lbFftDelayTimeOut") ||
           pair("imDelayOut", "lbFftDelayTimeOut");
}

// Sliders, group boxes and other widgets give an empty string, which makes the caller skip the
// width check for them.
QString Caption(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    return {};
}

// Checks each named widget below root for three things: it lies inside its parent, it overlaps no
// sibling other than those allowed above, and its text fits its width. Geometry is compared
// whether or not a widget is visible, so controls that take turns in one place must be listed in
// MayOverlap.
void ExpectLaidOut(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Unnamed widgets and those named qt_ are Qt's own inner parts, not controls of the
        // strips.
        if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
        const std::string name = w->objectName().toStdString();
        EXPECT_TRUE(QRect(QPoint(0, 0), w->parentWidget()->size()).contains(w->geometry()))
            << name << " is cut off";
        for (QWidget* s : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (s == w || s->objectName().isEmpty() || MayOverlap(w, s)) continue;
            EXPECT_FALSE(w->geometry().intersects(s->geometry()))
                << name << " overlaps " << s->objectName().toStdString();
        }
        const QString text = Caption(w);
        // The text of the delay line grows with the delay and serves as a drawing, so it is no
        // caption to measure.
        if (text.isEmpty() || w->objectName().startsWith("lbDelayLineOut")) continue;
        // The style may set the font only when a widget is polished. Without this, a widget not
        // shown yet could be measured with the wrong font.
        w->ensurePolished();
        // A radio button loses part of its width to the round indicator, other controls only a
        // small margin.
        const int room = w->width() - (qobject_cast<QRadioButton*>(w) ? 20 : 4);
        EXPECT_LE(w->fontMetrics().horizontalAdvance(text), room)
            << name << " cannot show \"" << text.toStdString() << '"';
    }
}

// Uses long values on Out1, 766.329 ft and -60.0dB with the phase inverted, then lays the pages
// out in both languages, since German captions can be wider.
TEST_F(StripsTest, EveryControlFitsItsGroupWithoutOverlapInEnglishAndGerman) {
    // The widest texts the controls take.
    host->model.image.SetU16(layout::kDelayUnit, 2);
    SetOutputDelay(host->model, 4, 29988);
    host->model.image.SetU16(layout::OutputAt(0) + layout::kOutGain, 0);
    host->model.image.SetU16(layout::OutputAt(0) + layout::kOutPolarity, 1);
    host->Refresh();
    for (int tag : {10, 9, 4, 5, 6, 7}) {
        ExpectLaidOut(host->upper[tag]);
        ExpectLaidOut(host->lower[tag]);
    }
    // The gain group must start at x = 868 or further right on the first and the last output page.
    for (auto [tag, groupName] : {std::pair{4, "rzgGainOut1"}, {7, "rzgGainOut4"}})
        EXPECT_GE(host->lower[tag]->findChild<QWidget*>(groupName)->x(), 1068 - 200) << "keeps the left free";

    SetLanguageName(kLanguageGerman);
    ApplyLanguage(&host->window);
    // The phase caption depends on the state as well as the language. It is read below after both
    // the translation and this refresh.
    host->Refresh();
    for (int tag : {10, 9, 4}) {
        ExpectLaidOut(host->upper[tag]);
        ExpectLaidOut(host->lower[tag]);
    }
    EXPECT_EQ(host->Button("rzbPhaseOut1")->text(), "Invertieren");
    // The language is set for the whole process. Left at German, later tests that expect captions
    // such as "Inverse" would fail.
    SetLanguageName(kLanguageEnglish);
}

}  // namespace
