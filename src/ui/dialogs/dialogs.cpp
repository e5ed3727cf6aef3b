/*
 * Builds the editor's small windows: the quit question, plain messages, the about box, the
 * equaliser reset and the save question. The constructors of the concrete windows create the
 * widgets and wire the buttons but leave translated captions empty; showEvent then calls the
 * virtual FormShow, which fills them from the current language. Answers leave in two ways: through
 * callbacks, which are skipped when unset, or through the accepted or rejected result of QDialog.
 * The helpers at the top supply the shared question layout and button rows.
 */
#include "ui/dialogs/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "model/program_texts.h"
#include "ui/text/localisation.h"

namespace tessaly {

// Fills the caller's three pointers with widgets parented to d, so Qt deletes them together with
// the dialog. The layout is installed on d itself, which must not have one already. No text is set
// here; the caller's FormShow has to supply it.
void BuildQuestion(QDialog* d, const char* labelName, QLabel*& label, QPushButton*& ok, QPushButton*& cancel,
                   const char* cancelName) {
    auto* layout = new QVBoxLayout(d);
    label = new QLabel(d);
    label->setObjectName(labelName);
    label->setAlignment(Qt::AlignCenter);
    ok = new QPushButton(d);
    ok->setObjectName("btnOK");
    cancel = new QPushButton(d);
    cancel->setObjectName(cancelName);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addWidget(label);
    layout->addLayout(buttons);
}

QPushButton* MakeDialogButton(QWidget* parent, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    // Push buttons inside a QDialog are auto-default unless told otherwise, so this has to be
    // switched off explicitly.
    b->setAutoDefault(false);
    return b;
}

// The row has no parent yet: the caller must add it to a layout, which then owns it. The stretch
// goes in first and takes up the spare width, which pushes the buttons right in the order given.
QHBoxLayout* RightAlignedRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons) row->addWidget(b);
    return row;
}

TfmDialog::TfmDialog(const QString& objectName, QWidget* parent) : QDialog(parent) {
    setObjectName(objectName);
    setModal(true);
}

void TfmDialog::showEvent(QShowEvent* e) {
    // A show event also arrives when the window system restores a minimised window, so a FormShow
    // override must be fit to run repeatedly.
    FormShow();
    QDialog::showEvent(e);
}

TfmExit::TfmExit(QWidget* parent) : TfmDialog("fmExit", parent) {
    setModal(false);  // shown without waiting; the main window is asked again on OK
    BuildQuestion(this, "lbExit", lbExit, btnOK, btnCancel);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // Hidden before the callback, so the question is already off the screen when the owner
        // acts on the answer. Both buttons hide and call back without setting a dialog result.
        hide();
        if (onConfirm) onConfirm();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        hide();
        if (onCancel) onCancel();
    });
    resize(300, 120);
}

void TfmExit::FormShow() {
    setWindowTitle(GetSidText("SID_INFO_TITLE"));
    lbExit->setText(GetSidText("SID_EXIT_QUIT"));
    btnOK->setText(GetSidText("SID_EXIT_OK"));
    btnCancel->setText(GetSidText("SID_EXIT_CANCEL"));
}

TfmInformation::TfmInformation(QWidget* parent) : TfmDialog("fmInformation", parent) {
    auto* layout = new QVBoxLayout(this);
    lbMessage = new QLabel(this);
    lbMessage->setObjectName("lbMessage");
    lbMessage->setAlignment(Qt::AlignCenter);
    lbMessage->setWordWrap(true);
    btnOK = new QPushButton(this);
    btnOK->setObjectName("btnOK");
    layout->addWidget(lbMessage);
    layout->addWidget(btnOK, 0, Qt::AlignCenter);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    resize(320, 130);
}

// lbMessage is not touched here: its text must be set before the window is shown, and it stays
// until replaced.
void TfmInformation::FormShow() {
    setWindowTitle(GetSidText("SID_INFO_TITLE"));
    btnOK->setText(GetSidText("SID_EXIT_OK"));
}

namespace {
// The about box's picture: a response curve over a grid, in the editor's plot colours.
QPixmap AboutPicture(QSize size) {
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x1b, 0x1e, 0x23));
    sky.setColorAt(1, QColor(0x05, 0x06, 0x08));
    // A new QPixmap holds undefined pixels; this fill covers all of them, so no separate clearing
    // is needed.
    p.fillRect(pm.rect(), sky);
    p.setPen(QPen(QColor(0x2c, 0x31, 0x39), 1));
    for (int x = 0; x < size.width(); x += 24) p.drawLine(x, 0, x, size.height());
    for (int y = 0; y < size.height(); y += 16) p.drawLine(0, y, size.width(), y);
    QPainterPath curve;
    // Baseline of the curve. Pixel y grows downwards, so subtracting lifts the line: at height 110
    // the baseline is 60.5, the bump at t = 0.3 peaks near 38.5, and the dip at t = 0.72 reaches
    // about 76.5.
    const double mid = size.height() * 0.55;
    for (int x = 0; x <= size.width(); x += 2) {
        const double t = static_cast<double>(x) / size.width();
        // The max keeps the last term at zero up to t = 0.88. Since the term is squared, negative
        // differences would otherwise bend the left part down as well.
        const double y = mid - 22 * std::exp(-std::pow((t - 0.3) / 0.08, 2)) +
                         16 * std::exp(-std::pow((t - 0.72) / 0.12, 2)) +
                         30 * std::pow(std::max(0.0, t - 0.88) / 0.12, 2);
        if (x == 0)
            curve.moveTo(x, y);
        else
            curve.lineTo(x, y);
    }
    p.setPen(QPen(QColor(0x9c, 0xff, 0x3c), 2.5));
    p.drawPath(curve);
    QFont f("Times New Roman", 20, QFont::Bold);
    p.setFont(f);
    p.setPen(QColor(0xe8, 0xed, 0xf2));
    p.drawText(pm.rect().adjusted(16, 10, -16, -10), Qt::AlignLeft | Qt::AlignTop, "Tessaly");
    return pm;
}
}  // namespace

TfmAbout::TfmAbout(QWidget* parent) : TfmDialog("fmAbout", parent) {
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("imAbout");
    picture->setPixmap(AboutPicture({340, 110}));
    // Data and size are passed together, so the conversion does not depend on a terminating null.
    auto* product = new QLabel(QStringLiteral("Product Name : %1")
                                   .arg(QString::fromUtf8(kProgramTitle.data(), kProgramTitle.size())),
                               this);
    product->setObjectName("ProductName");
    auto* version = new QLabel(
        QStringLiteral("Version : %1").arg(QString::fromUtf8(kVersionText.data(), kVersionText.size())),
        this);
    version->setObjectName("Version");
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    layout->addWidget(picture);
    layout->addWidget(product);
    layout->addWidget(version);
    layout->addWidget(btnOK, 0, Qt::AlignRight);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    resize(360, 250);
}

// Only the title follows the language; the button and the two text lines are fixed in the
// constructor.
void TfmAbout::FormShow() {
    setWindowTitle(GetSidText("SID_ABOUT"));
}

TfmPeqRst::TfmPeqRst(QWidget* parent) : TfmDialog("fmPeqRst", parent) {
    BuildQuestion(this, "lbReset", lbReset, btnOK, btnCancel);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // The window goes first, then the reset runs with the channel as it stands at the click,
        // not at construction. accept() is still needed after hide(), because hiding alone does
        // not record the Accepted result.
        hide();
        if (onReset) onReset(channel);
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(300, 120);
}

void TfmPeqRst::FormShow() {
    setWindowTitle(GetSidText("SID_PEQRST"));
    lbReset->setText(GetSidText("SID_PEQRST_RESET"));
    btnOK->setText(GetSidText("SID_PEQRST_OK"));
    btnCancel->setText(GetSidText("SID_PEQRST_CANCEL"));
}

TfmSaveCheck::TfmSaveCheck(QWidget* parent) : TfmDialog("fmSaveCheck", parent) {
    BuildQuestion(this, "lbSaveCheck", lbSaveCheck, btnOK, btnCancel);
    lbSaveCheck->setWordWrap(true);
    // Not saving is the safe answer, so Enter gives it.
    btnCancel->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 140);
}

bool TfmSaveCheck::SaveAnyway(const QString& fault) {
    // Must be stored before exec(): showing the dialog runs FormShow, which puts fault_ into the
    // label. Cancel and Escape both end in a rejected result, hence false.
    fault_ = fault;
    return exec() == QDialog::Accepted;
}

void TfmSaveCheck::FormShow() {
    setWindowTitle(GetSidText("SID_INFO_TITLE"));
    lbSaveCheck->setText(GetSidText("SID_SAVE_CHECK") + "\n" + fault_);
    btnOK->setText(GetSidText("SID_SAVE_ANYWAY"));
    btnCancel->setText(GetSidText("SID_SAVE_NOT"));
}

}  // namespace tessaly
