/*
 * Shows equaliser bands as rows of editable fields and reports each edit through changed(). bands_
 * holds the values as grid steps and is what the getters read; rows_ holds the widgets and may be
 * shorter, since rows are built only when the editor is shown or a row's widget is asked for. The
 * value setters write a band, refresh its row with ShowBand and end in Change. User input arrives
 * through eventFilter or the list and button handlers, which also note the row in now_ and prev_
 * through TouchRow. Layout both creates missing rows and places them.
 */
#include "editors/peq_allpass.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QValidator>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "editors/peq_text.h"
#include "model/value_grid.h"

namespace tessaly {

namespace {

// The position in this table is the type index that bands_ stores and the type lists use, so the
// order must not change on its own.
const std::array<const char*, TMyPEQAllpass::kTypeCount> kEnglishTypes = {
    "Peak", "Low Shelf", "High Shelf", "Low Pass", "High Pass", "Allpass1", "Allpass2"};

constexpr int kTitleHeight = 13;
constexpr int kMaxFieldHeight = 22;
constexpr int kMinFieldHeight = 12;

// Typing stops at seven characters, while the editor itself may show longer texts ("20.16KHz").
class MaxCharsValidator : public QValidator {
  public:
    using QValidator::QValidator;
    // Invalid makes the field refuse the keystroke. Any shorter text passes, even an empty one,
    // because its meaning is checked only in Commit; setText does not go through the validator.
    State validate(QString& input, int&) const override {
        return input.size() > kPeqFieldMaxChars ? Invalid : Acceptable;
    }
};

}  // namespace

// No row widgets are made here; EnsureRows builds them later from the texts and colours set now.
TMyPEQAllpass::TMyPEQAllpass(QWidget* parent) : QWidget(parent) {
    for (int i = 0; i < kTypeCount; ++i)
        typeTexts_[static_cast<std::size_t>(i)] = QString::fromLatin1(kEnglishTypes[i]);
    bypassText_ = QStringLiteral("Bypass");
    editBackColor_ = Qt::white;
    bypassBackColor_ = Qt::white;
    resize(520, 240);
}

TMyPEQAllpass::~TMyPEQAllpass() {
    // The fields lose their focus while the base class destroys them; nothing may commit then.
    for (const Row& r : rows_)
        for (QObject* w : std::initializer_list<QObject*>{r.freq, r.q, r.gain, r.type})
            w->removeEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Values

double TMyPEQAllpass::GetFreqValue(int row) const {
    // An invalid row reads as 0 here and in the getters below (false for bypass), which a caller
    // cannot tell from a stored 0.
    return ValidRow(row) ? FreqOfStep(bands_[row].freqStep) : 0.0;
}
double TMyPEQAllpass::GetQValue(int row) const {
    return ValidRow(row) ? QOfStep(bands_[row].qStep) : 0.0;
}
double TMyPEQAllpass::GetGainValue(int row) const {
    return ValidRow(row) ? GainOfStep(bands_[row].gainStep) : 0.0;
}
int TMyPEQAllpass::GetTypeValue(int row) const {
    return ValidRow(row) ? bands_[row].type : 0;
}
bool TMyPEQAllpass::GetBypassValue(int row) const {
    return ValidRow(row) && bands_[row].bypass;
}
int TMyPEQAllpass::GetFreqStep(int row) const {
    return ValidRow(row) ? bands_[row].freqStep : 0;
}
int TMyPEQAllpass::GetQStep(int row) const {
    return ValidRow(row) ? bands_[row].qStep : 0;
}
int TMyPEQAllpass::GetGainStep(int row) const {
    return ValidRow(row) ? bands_[row].gainStep : 0;
}

// Writes all five values before one ShowBand and one Change, so listeners get a single changed()
// for the band. Frequency is in Hz and gain in dB, but Q comes as a grid step.
void TMyPEQAllpass::SetEqParamValue(int row, double frequency, double qStep, double gain, int type,
                                    bool bypass) {
    if (!ValidRow(row)) return;
    Band& b = bands_[row];
    b.freqStep = FreqStepOfHz(frequency);
    // A NaN or infinity becomes 0 first, since converting it to int is undefined. The fraction is
    // dropped: 37.9 gives step 37.
    b.qStep = std::clamp(static_cast<int>(std::isfinite(qStep) ? qStep : 0.0), 0, 100);
    b.gainStep = GainStepOfDb(gain);
    b.type = std::clamp(type, 0, kTypeCount - 1);
    b.bypass = bypass;
    ShowBand(row);
    Change();
}

// Like the other value setters, this leaves now_ and prev_ alone; only user input moves the
// current row.
void TMyPEQAllpass::SetFreqValue(int row, double frequency) {
    if (!ValidRow(row)) return;
    bands_[row].freqStep = FreqStepOfHz(frequency);
    ShowBand(row);
    Change();
}

void TMyPEQAllpass::SetQValue(int row, double qStep) {
    if (!ValidRow(row)) return;
    bands_[row].qStep = std::clamp(static_cast<int>(std::isfinite(qStep) ? qStep : 0.0), 0, 100);
    ShowBand(row);
    Change();
}

void TMyPEQAllpass::SetGainValue(int row, double gain) {
    if (!ValidRow(row)) return;
    // Steps are tenths of a dB: 6.5 dB is stored as 65, and 20 dB is first limited to 12 and
    // stored as 120.
    bands_[row].gainStep = static_cast<int>(std::clamp(gain, -12.0, 12.0) * 10.0);
    ShowBand(row);
    Change();
}

void TMyPEQAllpass::SetTypeValue(int row, int type) {
    if (!ValidRow(row)) return;
    // An index beyond either end picks the first or last type, so it always fits typeTexts_.
    bands_[row].type = std::clamp(type, 0, kTypeCount - 1);
    ShowBand(row);
    Change();
}

void TMyPEQAllpass::SetBypassValue(int row, bool bypass) {
    if (!ValidRow(row)) return;
    bands_[row].bypass = bypass;
    ShowBand(row);
    Change();
}

// ---------------------------------------------------------------------------------------------
// Current row and colours

void TMyPEQAllpass::SetColor(int row, const QColor& colour) {
    // Rows outside the channel count are ignored. For the others the colour is kept in the band
    // even if the row has no widgets yet; ShowBand applies it once they exist.
    if (row < 0 || row >= channelNumber_) return;
    bands_[row].textColour = colour;
    ApplyTextColour(row);
}

QColor TMyPEQAllpass::NormalTextColor() const {
    return Qt::black;
}

void TMyPEQAllpass::SetRowNumberColours(std::vector<QColor> colours) {
    rowNumberColours_ = std::move(colours);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) ApplyNumberColour(r);
}

QColor TMyPEQAllpass::RowNumberColour(int row) const {
    if (rowNumberColours_.empty() || row < 0) return Qt::white;
    // The colours repeat when there are more rows than colours: with four colours, row 5 takes
    // index 1.
    return rowNumberColours_[static_cast<std::size_t>(row) % rowNumberColours_.size()];
}

void TMyPEQAllpass::ApplyNumberColour(int row) {
    // A dark chip behind the number keeps bright number colours readable on a light page.
    rows_[static_cast<std::size_t>(row)].number->setStyleSheet(
        QStringLiteral("color: %1; background-color: #1c1c1c; border-radius: 3px;")
            .arg(RowNumberColour(row).name()));
}

// Moves the highlight to a row, and -1 removes it from the current row without changing now_. If
// user input already made the row current, the old highlight sits on prev_: from now_ and prev_
// both 2, TouchRow(5) leaves prev_ at 2 and now_ at 5, so SetNowIndex(5) resets row 2, sets prev_
// to 5 and colours row 5. If the row was not touched before, the highlight is still on now_ and is
// cleared there.
void TMyPEQAllpass::SetNowIndex(int row) {
    if (row == -1) {
        SetColor(now_, NormalTextColor());
        return;
    }
    if (row == now_) {
        if (row == prev_) return;
        SetColor(prev_, NormalTextColor());
        prev_ = now_;
    } else {
        SetColor(now_, NormalTextColor());
        now_ = row;
    }
    SetColor(row, kCurrentRowColour);
}

// Only records the change and recolours nothing; prev_ keeps the row whose highlight SetNowIndex
// has to clear.
void TMyPEQAllpass::TouchRow(int row) {
    prev_ = now_;
    now_ = row;
}

void TMyPEQAllpass::ApplyTextColour(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    // A band that never got a colour holds an invalid QColor and uses the normal text colour.
    const QColor colour = bands_[row].textColour.isValid() ? bands_[row].textColour : NormalTextColor();
    Row& r = rows_[row];
    // Text and background are compared together because SetEditBackColor also comes through here;
    // with the text colour alone, a new background would be skipped.
    const std::pair<QRgb, QRgb> wanted{colour.rgba(), editBackColor_.rgba()};
    if (r.fieldColours == wanted) return;
    r.fieldColours = wanted;
    for (QLineEdit* e : {r.freq, r.q, r.gain}) {
        QPalette pal = e->palette();
        pal.setColor(QPalette::Text, colour);
        pal.setColor(QPalette::Base, editBackColor_);
        e->setPalette(pal);
    }
}

// The type list keeps the normal text colour even in the highlighted row, so it needs new colours
// only when the row is made or the edit background changes.
void TMyPEQAllpass::ApplyListColours(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    QComboBox* list = rows_[row].type;
    QPalette pal = list->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button}) pal.setColor(role, editBackColor_);
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, NormalTextColor());
    list->setPalette(pal);
}

void TMyPEQAllpass::ApplyBypassColour(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    const QColor back = bands_[row].bypass ? kBypassedColour : bypassBackColor_;
    // Every change event recolours all rows; a style sheet costs a restyle, so only a new colour
    // gets one.
    Row& r = rows_[row];
    if (r.bypassBack == back.rgba()) return;
    r.bypassBack = back.rgba();
    QPushButton* button = r.bypass;
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: black; border: 1px solid #6e6e6e; "
                       "border-radius: 2px; padding: 0px 2px; }"
                       "QPushButton:pressed { border: 1px solid #202020; }")
            .arg(back.name()));
}

// Every value change ends here. The buttons are recoloured before the signal, so a listener finds
// them matching the bypass flags; changed() carries no row or value, so it has to read those back.
void TMyPEQAllpass::Change() {
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) ApplyBypassColour(r);
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// Language texts and properties

void TMyPEQAllpass::SetEqTypeString(int index, const QString& text) {
    // Only stores the text. Lists that exist keep their old entries until ChangeLanguage; rows
    // made later use the new text at once.
    if (index >= 0 && index < kTypeCount) typeTexts_[static_cast<std::size_t>(index)] = text;
}

QString TMyPEQAllpass::EqTypeString(int index) const {
    return index >= 0 && index < kTypeCount ? typeTexts_[static_cast<std::size_t>(index)] : QString();
}

void TMyPEQAllpass::SetBypassString(const QString& text) {
    bypassText_ = text;
}

void TMyPEQAllpass::ChangeLanguage() {
    for (Row& r : rows_) {
        // clear() loses the selection, so it is saved and restored around the refill, and the
        // blocker hides the passing index changes from listeners.
        const int selected = r.type->currentIndex();
        const QSignalBlocker block(r.type);
        r.type->clear();
        for (const QString& t : typeTexts_) r.type->addItem(t);
        r.type->setCurrentIndex(selected);
        r.bypass->setText(bypassText_);
    }
}

void TMyPEQAllpass::SetChannelNumber(int n) {
    // Lowering the count hides rows but deletes neither widgets nor band values, so raising it
    // again brings the same values back.
    channelNumber_ = std::clamp(n, 0, kMaxRows);
    Layout();
}

void TMyPEQAllpass::SetTitleVisable(bool v) {
    titleVisable_ = v;
    Layout();
}

void TMyPEQAllpass::SetTopBottomSpace(int v) {
    topBottomSpace_ = v;
    Layout();
}

void TMyPEQAllpass::SetLabelColor(const QColor& v) {
    labelColor_ = v;
    // titles_ stays empty until a layout first needs the headings; the stored colour is applied to
    // them then.
    for (QLabel* t : titles_) t->setStyleSheet(QStringLiteral("color: %1;").arg(v.name()));
}

void TMyPEQAllpass::SetEditBackColor(const QColor& v) {
    editBackColor_ = v;
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        ApplyTextColour(r);
        ApplyListColours(r);
    }
}

void TMyPEQAllpass::SetBypassBackColor(const QColor& v) {
    bypassBackColor_ = v;
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) ApplyBypassColour(r);
}

void TMyPEQAllpass::SetRowTips(RowTip tip) {
    rowTip_ = std::move(tip);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) ApplyRowTips(r);
}

void TMyPEQAllpass::ApplyRowTips(int row) {
    // Without a tip function the tooltips stay as they are. The part number passed to it is the
    // position in the array below: 0 is frequency, 4 is bypass.
    if (!rowTip_) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    const std::array<QWidget*, 5> parts = {r.freq, r.q, r.gain, r.type, r.bypass};
    for (int p = 0; p < 5; ++p) parts[static_cast<std::size_t>(p)]->setToolTip(rowTip_(row, p));
}

// ---------------------------------------------------------------------------------------------
// Rows

QLineEdit* TMyPEQAllpass::MakeField(int row, Field field) {
    auto* e = new QLineEdit(this);
    e->setAlignment(Qt::AlignCenter);
    e->setValidator(new MaxCharsValidator(e));
    e->setProperty("row", row);
    e->setProperty("field", static_cast<int>(field));
    e->installEventFilter(this);
    return e;
}

// Adds only the missing rows at the end and never removes any, so a row's index stays valid inside
// the handlers that capture it.
void TMyPEQAllpass::EnsureRows(int count) {
    count = std::min(count, kMaxRows);
    const bool adding = static_cast<int>(rows_.size()) < count;
    while (static_cast<int>(rows_.size()) < count) {
        const int r = static_cast<int>(rows_.size());
        Row row;
        row.number = new QLabel(QString::number(r + 1), this);
        QFont numberFont = row.number->font();
        numberFont.setPixelSize(16);
        numberFont.setBold(true);
        row.number->setFont(numberFont);
        row.number->setAlignment(Qt::AlignCenter);
        row.freq = MakeField(r, Field::Freq);
        row.q = MakeField(r, Field::Q);
        row.gain = MakeField(r, Field::Gain);
        row.type = new QComboBox(this);
        for (const QString& t : typeTexts_) row.type->addItem(t);
        row.type->installEventFilter(this);
        // activated comes only from a user's choice, so the setCurrentIndex in ShowBand does not
        // come back here as an edit.
        connect(row.type, &QComboBox::activated, this, [this, r](int index) {
            TouchRow(r);
            bands_[r].type = std::clamp(index, 0, kTypeCount - 1);
            Change();
        });
        row.bypass = new QPushButton(bypassText_, this);
        // Without focus of its own, a click on the button leaves the focus in the field being
        // edited and so causes no FocusOut and no Commit.
        row.bypass->setFocusPolicy(Qt::NoFocus);
        connect(row.bypass, &QPushButton::clicked, this, [this, r] {
            TouchRow(r);
            bands_[r].bypass = !bands_[r].bypass;
            ApplyBypassColour(r);
            Change();
        });
        // The row has to be in rows_ before the calls below, which look it up by index; ShowBand
        // would otherwise return without filling it.
        rows_.push_back(row);
        ApplyRowTips(r);
        ApplyNumberColour(r);
        ApplyListColours(r);
        ShowBand(r);
        for (QWidget* w :
             std::initializer_list<QWidget*>{row.number, row.freq, row.q, row.gain, row.type, row.bypass})
            w->setVisible(r < channelNumber_);
    }
    // Rows made at the first show would come last on Tab; they take the editor's own place in the
    // window's order, row by row, left to right.
    if (!adding) return;
    // The order hangs on the last control before the editor that Tab reaches.
    QWidget* previous = previousInFocusChain();
    // Walks backwards past controls that Tab skips. Coming round to the editor itself means
    // nothing before it takes Tab, and the order is left as it is.
    while (previous != this && !(previous->focusPolicy() & Qt::TabFocus))
        previous = previous->previousInFocusChain();
    if (previous == this) return;
    for (const Row& r : rows_)
        for (QWidget* w : std::initializer_list<QWidget*>{r.freq, r.q, r.gain, r.type}) {
            // Each control is chained after the one before it. The bypass button is left out
            // because it takes no focus.
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
}

// Asking for a row that has no widgets yet builds it even while the editor is hidden, together
// with all rows up to the channel count, and places them at once.
TMyPEQAllpass::Row& TMyPEQAllpass::RowWidgets(int row) {
    if (row >= static_cast<int>(rows_.size())) {
        EnsureRows(std::max(row + 1, channelNumber_));
        Layout();
    }
    return rows_.at(static_cast<std::size_t>(row));
}

// This and the accessors below return null for an invalid row, and otherwise may create widgets as
// a side effect.
QLabel* TMyPEQAllpass::NumberLabel(int row) {
    return ValidRow(row) ? RowWidgets(row).number : nullptr;
}
QLineEdit* TMyPEQAllpass::FreqEdit(int row) {
    return ValidRow(row) ? RowWidgets(row).freq : nullptr;
}
QLineEdit* TMyPEQAllpass::QEdit(int row) {
    return ValidRow(row) ? RowWidgets(row).q : nullptr;
}
QLineEdit* TMyPEQAllpass::GainEdit(int row) {
    return ValidRow(row) ? RowWidgets(row).gain : nullptr;
}
QComboBox* TMyPEQAllpass::TypeList(int row) {
    return ValidRow(row) ? RowWidgets(row).type : nullptr;
}
QPushButton* TMyPEQAllpass::BypassButton(int row) {
    return ValidRow(row) ? RowWidgets(row).bypass : nullptr;
}

void TMyPEQAllpass::ShowBand(int row) {
    // A band may be set before its row exists. Nothing is lost by returning, since EnsureRows
    // calls this again for each new row.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    const Band& b = bands_[row];
    Row& r = rows_[row];
    r.freq->setText(FreqStepText(b.freqStep));
    r.q->setText(QStepText(b.qStep));
    r.gain->setText(GainStepText(b.gainStep));
    r.type->setCurrentIndex(b.type);
    ApplyTextColour(row);
    ApplyBypassColour(row);
}

void TMyPEQAllpass::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void TMyPEQAllpass::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // isVisible() is already true when the show event arrives, so this call builds the rows that
    // were waiting.
    Layout();
}

void TMyPEQAllpass::Layout() {
    // The rows of an editor nobody has seen yet wait until it is shown or asked for: four output
    // pages' worth of fields would otherwise be built and styled before the first paint.
    if (isVisible()) EnsureRows(channelNumber_);
    // Five columns share what the fixed margins and gaps leave. At a width of 520, u is 452 / 5 =
    // 90: frequency starts at 40, Q at 138, gain at 236, type at 334 and bypass at 438.
    const int u = (width() - 68) / 5;
    const int t = titleVisable_ ? kTitleHeight : 0;
    // The check avoids a division by zero without channels. At a height of 240 with titles, no
    // extra space and four rows, h is (240 - 13 - 16) / 4 = 52, and the field height is capped at
    // 22.
    const int h = channelNumber_ > 0 ? (height() - topBottomSpace_ - t - 16) / channelNumber_ : 0;
    const int fieldHeight = std::clamp(h - 2, kMinFieldHeight, kMaxFieldHeight);
    for (int k = 0; k < static_cast<int>(rows_.size()); ++k) {
        Row& r = rows_[k];
        const bool visible = k < channelNumber_;
        for (QWidget* w : std::initializer_list<QWidget*>{r.number, r.freq, r.q, r.gain, r.type, r.bypass})
            w->setVisible(visible);
        if (!visible) continue;
        const int y = topBottomSpace_ + t + k * h + 8;
        r.number->setGeometry(12, y, 20, fieldHeight - 2);
        r.freq->setGeometry(40, y - 1, u, fieldHeight);
        r.q->setGeometry(48 + u, y - 1, u, fieldHeight);
        r.gain->setGeometry(56 + 2 * u, y - 1, u, fieldHeight);
        r.type->setGeometry(64 + 3 * u, y - 1, u + 8, fieldHeight);
        r.bypass->setGeometry(78 + 4 * u, y - 1, u - 14, fieldHeight);
    }
    // The headings are made once, when first needed; afterwards they are only moved, shown or
    // hidden.
    if (titleVisable_ && titles_.empty()) {
        for (const char* text : {"EQ", "Frequency", "Q", "Gain", "Type", "Bypass"}) {
            auto* label = new QLabel(QString::fromLatin1(text), this);
            label->setAlignment(Qt::AlignCenter);
            titles_.push_back(label);
        }
        SetLabelColor(labelColor_);
    }
    // These positions and widths repeat the column geometry of the rows above, so both have to
    // change together.
    const std::array<int, 6> titleX = {12, 40, 48 + u, 56 + 2 * u, 64 + 3 * u, 78 + 4 * u};
    const std::array<int, 6> titleW = {20, u, u, u, u + 8, u - 14};
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        titles_[i]->setGeometry(titleX[i], topBottomSpace_, titleW[i], kTitleHeight);
        titles_[i]->setVisible(titleVisable_);
    }
}

// ---------------------------------------------------------------------------------------------
// Editing

bool TMyPEQAllpass::FindField(QObject* object, int* row, Field* field) const {
    const QVariant r = object->property("row");
    const QVariant f = object->property("field");
    // The type lists are watched too but carry no such properties, so they fail here and
    // eventFilter treats them separately. The outputs are written only on success.
    if (!r.isValid() || !f.isValid() || object->parent() != this) return false;
    *row = r.toInt();
    *field = static_cast<Field>(f.toInt());
    return true;
}

// Takes over the typed text if it parses. Otherwise the step stays, and writing its text back
// undoes the typing. Accepted input is rewritten in the standard form as well. Change follows in
// either case, so changed() does not prove that a value differs.
void TMyPEQAllpass::Commit(int row, Field field) {
    TouchRow(row);
    Band& b = bands_[row];
    Row& r = rows_.at(static_cast<std::size_t>(row));
    switch (field) {
        case Field::Freq:
            if (const auto step = ParseFreqStep(r.freq->text())) b.freqStep = *step;
            r.freq->setText(FreqStepText(b.freqStep));
            break;
        case Field::Q:
            if (const auto step = ParseQStep(r.q->text())) b.qStep = *step;
            r.q->setText(QStepText(b.qStep));
            break;
        case Field::Gain:
            if (const auto step = ParseGainStep(r.gain->text())) b.gainStep = *step;
            r.gain->setText(GainStepText(b.gainStep));
            break;
    }
    Change();
}

// Counts from the stored step, not from the text in the field, so typing that was not committed is
// replaced. Steps past the end stop at the limit: three up from one below kQStepMax give
// kQStepMax.
void TMyPEQAllpass::StepField(int row, Field field, int steps) {
    TouchRow(row);
    Band& b = bands_[row];
    Row& r = rows_.at(static_cast<std::size_t>(row));
    switch (field) {
        case Field::Freq:
            b.freqStep = std::clamp(b.freqStep + steps, kFreqStepMin, kFreqStepMax);
            r.freq->setText(FreqStepText(b.freqStep));
            break;
        case Field::Q:
            b.qStep = std::clamp(b.qStep + steps, 0, kQStepMax);
            r.q->setText(QStepText(b.qStep));
            break;
        case Field::Gain:
            b.gainStep = std::clamp(b.gainStep + steps, -kGainStepMax, kGainStepMax);
            r.gain->setText(GainStepText(b.gainStep));
            break;
    }
    Change();
}

bool TMyPEQAllpass::eventFilter(QObject* watched, QEvent* event) {
    int row = 0;
    Field field{};
    if (FindField(watched, &row, &field)) {
        switch (event->type()) {
            case QEvent::FocusOut: {
                // Leaving the window or opening a popup is not leaving the field.
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                    Commit(row, field);
                break;
            }
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(event)->key();
                // The key still goes on to the field, which keeps the focus; leaving it later
                // commits once more.
                if (key == Qt::Key_Return || key == Qt::Key_Enter) Commit(row, field);
                break;
            }
            case QEvent::Wheel: {
                // One notch, one step of the field's grid, up raising the value.
                const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
                if (steps != 0) StepField(row, field, steps);
                return true;
            }
            case QEvent::MouseButtonPress: {
                const auto* m = static_cast<QMouseEvent*>(event);
                // The row is recorded before the signal, so now_ is already the pressed row when a
                // listener runs. The press then goes on to the field, which places the cursor.
                TouchRow(row);
                emit editMouseDown(m->button(), m->modifiers(), m->position().toPoint());
                break;
            }
            default:
                break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Wheel) {
        for (const Row& r : rows_) {
            if (r.type != watched) continue;
            const auto* w = static_cast<QWheelEvent*>(event);
            bool handled = false;
            // The listener answers through the pointer to a local variable, so it must be
            // connected directly; a queued call would come after the variable is gone. If it is
            // not handled, the list gets the wheel event itself.
            emit peqTypeMouseWheel(w->modifiers(), w->angleDelta().y(), w->position().toPoint(), &handled);
            if (handled) return true;
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tessaly
