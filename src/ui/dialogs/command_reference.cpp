/*
 * Turns the command catalogue into a readable document and shows it in a scrolling window.
 * Describe pairs a catalogue code with its payload fields and an example command, CommandReference
 * collects and sorts these entries, and CommandReferenceText writes them as rich text with the
 * example's frame in hexadecimal. The window asks for that text the first time it is shown and
 * keeps it in its label. From then on it places the document for the current width and scrolls it
 * by keys and wheel.
 */
#include "ui/dialogs/command_reference.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "model/commands.h"

namespace tessaly {

namespace {

using namespace code;

// The introduction in CommandReferenceText names this device ID in words, so the two must change
// together.
constexpr std::uint8_t kId = 1;

// The payload fields and an example of every code, built as the editor builds it.
CommandReferenceEntry Describe(const CommandInfo& info) {
    const std::uint8_t c = info.code;
    // Makes the example from the field list alone, for payloads of one-byte fields. The bytes
    // count up from 1 to show their position: kSetAddress gets 1, 2, 3, 4 and kCopyChannel gets 1,
    // 2. The list must hold 0, 1, 2 or 4 fields, because the last arm reads b[0] to b[3].
    auto plain = [&](std::vector<CommandField> fields) {
        std::vector<std::uint8_t> b;
        for (std::size_t i = 0; i < fields.size(); ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
        LCmd example = b.empty()       ? CM_MCS_CMD(kId, c)
                       : b.size() == 1 ? CM_MCS_CMD(kId, c, b[0])
                       : b.size() == 2 ? CM_MCS_CMD(kId, c, b[0], b[1])
                                       : CM_MCS_CMD(kId, c, b[0], b[1], b[2], b[3]);
        // The entry keeps the address of info, so the caller must pass a catalogue element that
        // outlives the entry.
        return CommandReferenceEntry{&info, std::move(fields), example};
    };
    // For payloads with wider fields or chosen values. Nothing compares the field list with the
    // example, so a change to a command's layout has to be made in the list by hand.
    auto with = [&](std::vector<CommandField> fields, const LCmd& example) {
        return CommandReferenceEntry{&info, std::move(fields), example};
    };
    // Sample values for the examples below. Some exceed 255, so that both bytes of a little-endian
    // field are in use: 499 is 0x01F3 and is written F3 01.
    const CompParams comp{3, 2, 49, 499, 200};
    const GateParams gate{49, 499, 99, 100};
    const PeqBand band{130, 170, 25, 0};
    const std::array<std::uint8_t, 4> bytes4{0x12, 0x34, 0x56, 0x78};
    switch (c) {
        case kComp:
            return with({{"channel", 1},
                         {"ratio", 1},
                         {"knee", 1},
                         {"attack (LE)", 2},
                         {"release (LE)", 2},
                         {"threshold (LE)", 2}},
                        CM_MCS_COMP(kId, 4, comp));
        // The two filters share one layout and differ in the command built. Both arms are
        // converted to LCmd to give the conditional a single type.
        case kLowPass:
        case kHighPass:
            return with({{"channel", 1}, {"frequency index (LE)", 2}, {"slope code", 1}},
                        c == kLowPass ? LCmd(CM_MCS_LOW_PASS(kId, 4, 250, 3))
                                      : LCmd(CM_MCS_HIGH_PASS(kId, 4, 60, 3)));
        case kPeq:
            return with({{"channel", 1},
                         {"band", 1},
                         {"gain index (LE)", 2},
                         {"frequency index (LE)", 2},
                         {"Q index", 1},
                         {"type", 1},
                         {"bypass", 1}},
                        CM_MCS_PEQ(kId, 4, 2, band, false));
        case kGain:
            return with({{"channel", 1}, {"gain index (LE)", 2}}, CM_MCS_GAIN(kId, 0, 280));
        case kMute:
            return with({{"channel", 1}, {"muted", 1}}, CM_MCS_MUTE(kId, 5, true));
        case kPolarity:
            return with({{"channel", 1}, {"inverted", 1}}, CM_MCS_POLARITY(kId, 6, 1));
        // 441 samples at 44.1 kHz are a delay of 10 ms; as 0x01B9 the number is written B9 01.
        case kDelay:
            return with({{"channel", 1}, {"samples at 44.1 kHz (LE)", 2}}, CM_MCS_DELAY(kId, 7, 441));
        // Bits 1 and 3 are set in 0b1010, so the example routes inputs 1 and 3 to output channel
        // 7, counting from 0.
        case kMatrix:
            return with({{"output channel", 1}, {"route mask, bit i = input i", 1}},
                        CM_MCS_MATRIX(kId, 7, 0b1010));
        case kChannelName:
            return with({{"channel", 1}, {"name, zero-padded", 8}},
                        CM_MCS_CHANNEL_NAME(kId, 2, PadChannelName("Drums")));
        case kGate:
            return with({{"channel", 1},
                         {"attack (LE)", 2},
                         {"release (LE)", 2},
                         {"hold (LE)", 2},
                         {"threshold (LE)", 2}},
                        CM_MCS_GATE(kId, 0, gate));
        case kDelayUnit:
            return with({{"unit: 0 ms, 1 m, 2 ft", 1}}, CM_MCS_DELAYUNIT(kId, 1));
        // "Live" has four characters, so ten spaces fill the field of 14.
        case kPresetName:
            return with({{"name, space-padded", 14}}, CM_MCS_PRESETNAME(kId, PadPresetName("Live")));
        case kWorkMode:
            return with({{"test signal", 1}, {"sine frequency index", 1}}, CM_MCS_WORK_MODE(kId, 3, 17));
        case kMcuReset:
            return with({}, CM_MCS_MCU_RESET(kId));
        case kReadEeprom:
            return with({{"address (LE)", 2}, {"count", 1}}, CM_MCS_READ_EEPROM(kId, 0, 34));
        // A size of 0 marks data of variable length, which the table shows as "count". The example
        // carries the four bytes of bytes4.
        case kWriteEeprom:
            return with({{"address (LE)", 2}, {"count", 1}, {"data", 0}},
                        CM_MCS_WRITE_EEPROM(kId, 1, std::span<const std::uint8_t>(bytes4)));
        case kDownload:
            return with({{"block", 1}, {"slot index", 1}, {"image bytes", 0}},
                        CM_MCS_DOWNLOAD(kId, 0, 0, std::span<const std::uint8_t>(bytes4)));
        case kPassSubmit:
            return with({{"kind", 1}, {"password, zero-padded", 4}}, CM_MCS_PASS_SUBMIT(kId, 0, "1234"));
        case kSetLock:
            return with({{"password, zero-padded", 4}}, CM_MCS_SET_LOCK(kId, "1234"));
        case kLink:
            return plain({{"channel", 1}, {"link mask over the channel's side", 1}});
        case kEqBypass:
            return plain({{"output channel", 1}, {"bypassed", 1}});
        case kInputSource:
            return plain({{"input channel", 1}, {"source: 0 analog, 1 digital", 1}});
        case kWorkStatus:
            return plain({{"status: 0 Memorize, 1 Forget, 2 U01", 1}});
        case kRecall:
        case kStore:
        case kSelectStored:
            return plain({{"preset number", 1}});
        case kReadBlock:
        case kReadStoredBlock:
            return plain({{"block", 1}});
        case kReadName:
            return plain({{"slot index", 1}});
        case kCopyChannel:
            return plain({{"source channel", 1}, {"destination channel", 1}});
        case kSetAddress:
            return plain({{"address byte 1", 1}, {"byte 2", 1}, {"byte 3", 1}, {"byte 4", 1}});
        case kSetId:
            return plain({{"new device ID", 1}});
        // A code without a case of its own still gets an entry, but one that reads "Payload:
        // none". A new command with a payload therefore needs a case above.
        default:
            return plain({});
    }
}

// Two digits with a leading zero, so that the bytes of a frame line up: 10 becomes 0A.
QString Hex(std::uint8_t b) {
    return QStringLiteral("%1").arg(b, 2, 16, QChar('0')).toUpper();
}

QString ReplyText(const CommandInfo& info) {
    // reply is optional and must be tested before it is read below.
    if (!info.reply) return "none awaited; any frame ends the wait";
    const std::uint8_t r = *info.reply;
    if (r == kAck) return "acknowledgement (code 1)";
    QString text = QStringLiteral("code %1 (0x%2)").arg(r).arg(Hex(r));
    // A minimum of 0 adds nothing to the text. With code 20 and a minimum of 2 the result is "code
    // 20 (0x14), at least 2 payload bytes".
    if (const std::size_t n = MinReplyPayload(r))
        text += QStringLiteral(", at least %1 payload byte%2").arg(n).arg(n == 1 ? "" : "s");
    if (info.answer == Answer::SameCodeEcho || info.answer == Answer::BlockEcho)
        text += ", byte 0 repeating the number asked for";
    return text;
}

}  // namespace

std::vector<CommandReferenceEntry> CommandReference() {
    std::vector<CommandReferenceEntry> all;
    for (const CommandInfo& info : Catalogue()) all.push_back(Describe(info));
    // The catalogue's own order is not relied on. Sorting moves the entries, but their info
    // pointers stay valid because they point into the catalogue and not into this vector.
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.info->code < b.info->code; });
    return all;
}

QString CommandReferenceText() {
    QString html =
        "<h2>Serial commands</h2>"
        "<p>Every frame carries the device ID, the command code and its payload between the frame's "
        "marks. Values of two bytes are little-endian (LE). The examples are frames as the editor builds "
        "them for device ID 1.</p>";
    for (const CommandReferenceEntry& e : CommandReference()) {
        const CommandInfo& info = *e.info;
        // The name goes in last, so a percent sign in it cannot be taken for one of the markers.
        // It is escaped because the label reads the result as rich text.
        html += QStringLiteral("<h3>%1 (0x%2) &mdash; %3</h3>")
                    .arg(info.code)
                    .arg(Hex(info.code))
                    .arg(QString::fromUtf8(info.name.data(), static_cast<qsizetype>(info.name.size()))
                             .toHtmlEscaped());
        if (e.fields.empty()) {
            html += "<p>Payload: none.</p>";
        } else {
            html += "<table border='1' cellpadding='3' cellspacing='0'><tr><th>field</th><th>bytes</th></tr>";
            // Both texts are handed to one arg call, which fills the markers together; a field
            // name is thus not searched for markers.
            for (const CommandField& f : e.fields)
                html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                            .arg(QString::fromLatin1(f.name).toHtmlEscaped(),
                                 f.bytes > 0 ? QString::number(f.bytes) : QStringLiteral("count"));
            html += "</table>";
        }
        html += "<p>Reply: " + ReplyText(info) + ".";
        if (info.changesStoredState) html += " Changes what the unit keeps.";
        html += "</p>";
        QStringList frame;
        // BuildFrame turns the example into the complete frame, so the document follows the frame
        // format without a copy of it here.
        for (std::uint8_t b : BuildFrame(e.example)) frame << Hex(b);
        html += "<p><tt>" + frame.join(' ') + "</tt></p>";
    }
    return html;
}

// ---------------------------------------------------------------------------------------------
// The window

TfmRs232Code::TfmRs232Code(const QString& objectName, const QString& caption, QWidget* parent)
    : TfmDialog(objectName, parent), caption_(caption) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area must not stretch the document, whose size PlaceDocument works out.
    scroll_->setWidgetResizable(false);
    // Keys have to reach keyPressEvent of this window, so the scroll area refuses the focus and
    // the window itself takes it below.
    scroll_->setFocusPolicy(Qt::NoFocus);
    document_ = new QWidget;
    document_->setObjectName("plRs232Document");
    RTFLabel = new QLabel(document_);
    RTFLabel->setObjectName("RTFLabel");
    RTFLabel->setTextFormat(Qt::RichText);
    RTFLabel->setWordWrap(true);
    RTFLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With the width fixed, word wrap decides the height, which adjustSize later settles.
    RTFLabel->setFixedWidth(kDocumentWidth);
    // The scroll area takes ownership of document_, which was made without a parent.
    scroll_->setWidget(document_);
    layout->addWidget(scroll_);
    setFocusPolicy(Qt::StrongFocus);
    // Wheel events arrive at the viewport and not at this window, hence the filter.
    scroll_->viewport()->installEventFilter(this);
    // Comes last because a resize leads to PlaceDocument, which needs the label and the document.
    ResetSize();
}

void TfmRs232Code::FormShow() {
    setWindowTitle(caption_);
    // The document is laid out the first time it is shown: two windows of rich text would
    // otherwise be typeset before the editor's first paint.
    if (RTFLabel->text().isEmpty()) {
        RTFLabel->setText(CommandReferenceText());
        // PlaceDocument reads the label's height, so the label must have its final size first.
        RTFLabel->adjustSize();
    }
    PlaceDocument();
}

// Puts the label at its left margin and sizes the document around it. From kCentreFrom on, half of
// the extra width is added: a window 950 wide gives 50 + 200 / 2 = 150, and a document 150 + 630 +
// 50 = 830 wide. At 700 the margin stays 50 and the document is 730 wide, so it scrolls sideways.
void TfmRs232Code::PlaceDocument() {
    const int left = width() >= kCentreFrom ? kDocumentLeft + (width() - kCentreFrom) / 2 : kDocumentLeft;
    RTFLabel->move(left, kDocumentTop);
    document_->resize(left + kDocumentWidth + kDocumentLeft,
                      kDocumentTop + RTFLabel->height() + kDocumentTop);
}

void TfmRs232Code::resizeEvent(QResizeEvent* e) {
    TfmDialog::resizeEvent(e);
    PlaceDocument();
}

// A page is the height of the window. No limits are tested here, since a scroll bar clamps its
// value to its range. Other keys go to the base class, which lets Escape close the dialog.
void TfmRs232Code::keyPressEvent(QKeyEvent* e) {
    QScrollBar* v = scroll_->verticalScrollBar();
    QScrollBar* h = scroll_->horizontalScrollBar();
    switch (e->key()) {
        case Qt::Key_PageUp:
            v->setValue(v->value() - height());
            break;
        case Qt::Key_PageDown:
            v->setValue(v->value() + height());
            break;
        case Qt::Key_Up:
            v->setValue(v->value() - kScrollStep);
            break;
        case Qt::Key_Down:
            v->setValue(v->value() + kScrollStep);
            break;
        case Qt::Key_Left:
            h->setValue(h->value() - kScrollStep);
            break;
        case Qt::Key_Right:
            h->setValue(h->value() + kScrollStep);
            break;
        default:
            TfmDialog::keyPressEvent(e);
            return;
    }
    e->accept();
}

bool TfmRs232Code::eventFilter(QObject* watched, QEvent* e) {
    if (watched == scroll_->viewport() && e->type() == QEvent::Wheel) {
        // One notch of a common wheel is 120, which makes one step of kScrollStep pixels. Turning
        // it away from the user is positive and must lower the scroll value, hence the
        // subtraction.
        const int steps = static_cast<QWheelEvent*>(e)->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
        QScrollBar* v = scroll_->verticalScrollBar();
        v->setValue(v->value() - steps * kScrollStep);
        // Stops the event here; otherwise the scroll area would scroll a second time by its own
        // step.
        return true;
    }
    return TfmDialog::eventFilter(watched, e);
}

// A maximised window has to return to the normal state first, so that the size applies to it.
void TfmRs232Code::ResetSize() {
    setWindowState(Qt::WindowNoState);
    resize(kClosedSize);
}

// The next opening starts from the standard size, whatever the user had made of the window.
void TfmRs232Code::closeEvent(QCloseEvent* e) {
    TfmDialog::closeEvent(e);
    ResetSize();
}

// Covers dialogs ended by accept or reject. Closing may run both this and closeEvent; ResetSize
// sets fixed values, so a second run changes nothing.
void TfmRs232Code::done(int r) {
    TfmDialog::done(r);
    ResetSize();
}

}  // namespace tessaly
