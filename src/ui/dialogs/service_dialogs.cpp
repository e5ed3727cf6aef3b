/*
 * Builds the factory default confirmation and the test signal chooser: widgets in the
 * constructors, localised captions in FormShow. The confirmation reports OK through a callback. In
 * the chooser, a click or list choice goes straight to the model as a mode and a frequency index,
 * while ShowSignal sets the controls from values handed to it. Both sending handlers return early
 * while the page context reports a screen update.
 */
#include "ui/dialogs/service_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "model/unit_control.h"
#include "model/value_encoding.h"
#include "ui/text/localisation.h"
#include "ui/window/page_component.h"

namespace tessaly {

namespace {
// These numbers are the button tags and group ids and also go to the model as the mode, so
// renumbering them changes what is sent.
enum TestSignal { kAnalogIn = 0, kPinkNoise = 1, kWhiteNoise = 2, kSineWave = 3 };
}  // namespace

TfmFactory::TfmFactory(QWidget* parent) : TfmDialog("fmFactory", parent) {
    BuildQuestion(this, "lbMessage", lbMessage, btnOK, bnCancel, "bnCancel");
    // The callback may be unset, and it runs while the dialog is still open.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (onConfirm) onConfirm();
        accept();
    });
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(320, 120);
}

void TfmFactory::FormShow() {
    setWindowTitle(GetSidText("SID_INFO_TITLE"));
    lbMessage->setText(GetSidText("SID_FACTORY_DEFAULT"));
    btnOK->setText(GetSidText("SID_EXIT_OK"));
    bnCancel->setText(GetSidText("SID_EXIT_CANCEL"));
}

TfmTest::TfmTest(PageContext& ctx, QWidget* parent) : TfmDialog("fmTest", parent), ctx_(ctx) {
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(this);
    auto* rows = new QVBoxLayout(box);
    auto* group = new QButtonGroup(this);
    // Fills in the member pointer through the reference; the click handler captures tag by value
    // because it outlives this constructor.
    auto radio = [&](QRadioButton*& b, const char* name, int tag) {
        b = new QRadioButton(box);
        b->setObjectName(name);
        b->setProperty("Tag", tag);
        group->addButton(b, tag);
        connect(b, &QRadioButton::clicked, this, [this, tag] { rbAnalogInClick(tag); });
        return b;
    };
    rows->addWidget(radio(rbAnalogIn, "rbAnalogIn", kAnalogIn));
    rows->addWidget(radio(rbPinkNoise, "rbPinkNoise", kPinkNoise));
    rows->addWidget(radio(rbWhiteNoise, "rbWhiteNoise", kWhiteNoise));
    auto* sine = new QHBoxLayout;
    sine->addWidget(radio(rbSineWave, "rbSineWave", kSineWave));
    cbSineFreq = new QComboBox(box);
    cbSineFreq->setObjectName("cbSineFreq");
    for (std::string_view name : kSineFreqNames)
        cbSineFreq->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    cbSineFreq->setCurrentIndex(0);
    cbSineFreq->setMaxVisibleItems(static_cast<int>(kSineFreqNames.size()));
    // activated fires for user choices only, even when the current item is picked again, so
    // repicking a frequency during noise switches to the sine.
    connect(cbSineFreq, &QComboBox::activated, this, &TfmTest::cbSineFreqSelect);
    sine->addWidget(cbSineFreq);
    rows->addLayout(sine);
    layout->addWidget(box);
    bnExit = new QPushButton(this);
    bnExit->setObjectName("bnExit");
    bnExit->setAutoDefault(false);
    connect(bnExit, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(bnExit, 0, Qt::AlignRight);
    rbAnalogIn->setChecked(true);
    resize(300, 200);
}

void TfmTest::FormShow() {
    setWindowTitle(GetSidText("SID_TEST_TITLE"));
    rbAnalogIn->setText(GetSidText("SID_ANALOG_IN"));
    rbPinkNoise->setText(GetSidText("SID_PINK_IN"));
    rbWhiteNoise->setText(GetSidText("SID_WHITE_IN"));
    rbSineWave->setText(GetSidText("SID_SINE_IN"));
    bnExit->setText(GetSidText("SID_EXIT"));
}

QRadioButton* TfmTest::Button(int mode) const {
    switch (mode) {
        case kAnalogIn:
            return rbAnalogIn;
        case kPinkNoise:
            return rbPinkNoise;
        case kWhiteNoise:
            return rbWhiteNoise;
        case kSineWave:
            return rbSineWave;
        default:
            return nullptr;
    }
}

// The unit keeps its sine frequency whatever it plays, so the list shows it in every mode.
void TfmTest::ShowSignal(int toneMode, int toneFreq) {
    // An unknown mode or an index outside the list leaves that control as it was; with 31 entries,
    // 30 is the last index accepted.
    if (QRadioButton* b = Button(toneMode)) b->setChecked(true);
    if (toneFreq >= 0 && toneFreq < cbSineFreq->count()) cbSineFreq->setCurrentIndex(toneFreq);
}

// Serves all four buttons. Clicking pink noise with the third frequency selected sends 1 and 2.
void TfmTest::rbAnalogInClick(int mode) {
    if (ctx_.UpdatingScreen()) return;
    ctx_.Model().SetTestSignal(static_cast<std::uint16_t>(mode),
                               static_cast<std::uint16_t>(cbSineFreq->currentIndex()));
}

void TfmTest::cbSineFreqSelect(int index) {
    if (ctx_.UpdatingScreen()) return;
    // setChecked emits no clicked signal, so the choice is sent once, by the call below.
    rbSineWave->setChecked(true);
    ctx_.Model().SetTestSignal(kSineWave, static_cast<std::uint16_t>(index));
}

}  // namespace tessaly
