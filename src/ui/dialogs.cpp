/*
 * Builds the editor's small dialogs in code, without form files. The constructors create and name
 * the widgets, lay them out and connect the buttons. Texts from the language tables are fetched in
 * FormShow, which TfmDialog calls on a show event, so a dialog follows a change of language the
 * next time it is shown. Answers leave through callbacks or through QDialog's accept and reject.
 */
#include "ui/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/app_texts.h"
#include "ui/localisation.h"

namespace tessaly {

// Hands the new widgets back through the reference parameters and leaves them without text or
// connections, so the caller must supply both. The dialog owns them as their parent.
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

TfmDialog::TfmDialog(const QString& objectName, QWidget* parent) : QDialog(parent) {
    setObjectName(objectName);
    setModal(true);
}

// The texts are set before the base class handles the event. Qt also sends a show event when a
// minimised window is restored, so a FormShow must bear being run again.
void TfmDialog::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

TfmPlainDialog::TfmPlainDialog(const QString& objectName, const QString& captionKey, QWidget* parent)
    : TfmDialog(objectName, parent), captionKey_(captionKey) {
    auto* layout = new QVBoxLayout(this);
    auto* close = new QPushButton(this);
    close->setObjectName("bnExit");
    layout->addStretch();
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 160);
}

void TfmPlainDialog::FormShow() {
    // A caption without the SID_ prefix is shown as it stands instead of being looked up.
    setWindowTitle(captionKey_.startsWith("SID_") ? GetSidText(captionKey_) : captionKey_);
    // The button is found by its object name, which must stay the same as in the constructor.
    if (auto* b = findChild<QPushButton*>("bnExit")) b->setText(GetSidText("SID_EXIT"));
}

TfmExit::TfmExit(QWidget* parent) : TfmDialog("fmExit", parent) {
    setModal(false);  // shown without waiting; the main window is asked again on OK
    BuildQuestion(this, "lbExit", lbExit, btnOK, btnCancel);
    btnOK->setDefault(true);
    // The dialog is hidden first, so that it is gone from the screen while the callback runs. An
    // unset callback is skipped.
    connect(btnOK, &QPushButton::clicked, this, [this] {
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

// lbMessage is left alone here: its text belongs to the code that shows the dialog.
void TfmInformation::FormShow() {
    setWindowTitle(GetSidText("SID_INFO_TITLE"));
    btnOK->setText(GetSidText("SID_EXIT_OK"));
}

// The product and version lines are fixed texts, so they are set once here and not in FormShow.
TfmAbout::TfmAbout(QWidget* parent) : TfmDialog("fmAbout", parent) {
    auto* layout = new QVBoxLayout(this);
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
    layout->addWidget(product);
    layout->addWidget(version);
    layout->addWidget(btnOK, 0, Qt::AlignRight);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    resize(360, 140);
}

void TfmAbout::FormShow() {
    setWindowTitle(GetSidText("SID_ABOUT"));
}

TfmPeqRst::TfmPeqRst(QWidget* parent) : TfmDialog("fmPeqRst", parent) {
    BuildQuestion(this, "lbReset", lbReset, btnOK, btnCancel);
    // The channel is read at the click, so it must be set before the user can answer. accept comes
    // last: code waiting for the dialog's result goes on after the reset has been done.
    connect(btnOK, &QPushButton::clicked, this, [this] {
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

}  // namespace tessaly
