#pragma once
// The equaliser band editor of an output page: one row per band with its number, frequency, Q and
// gain fields, a filter-type list and a bypass button. It keeps each band as integer steps (see
// peq_text.h), remembers the row the user worked on last and reports every committed edit and
// every write through `changed`. It never talks to the unit: the main window reacts to `changed`.

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly {

class TMyPEQAllpass : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxRows = 50;
    static constexpr int kTypeCount =
        7;  // Peak, Low Shelf, High Shelf, Low Pass, High Pass, Allpass1, Allpass2
    // Text colour of the current row's fields; bypassed bands' button background.
    static inline const QColor kCurrentRowColour{0x00, 0xb0, 0x00};
    static inline const QColor kBypassedColour{0xff, 0x80, 0x80};

    explicit TMyPEQAllpass(QWidget* parent = nullptr);
    ~TMyPEQAllpass() override;

    // --- Values by row.
    double GetFreqValue(int row) const;  // Hz
    double GetQValue(int row) const;     // the Q table's entry
    double GetGainValue(int row) const;  // dB
    int GetTypeValue(int row) const;
    bool GetBypassValue(int row) const;
    int GetFreqStep(int row) const;  // -170..130
    int GetQStep(int row) const;     // 0..100
    int GetGainStep(int row) const;  // -120..120
    int GetNowIndex() const { return now_; }
    int GetPrevIndex() const { return prev_; }
    int GetChannelNumber() const { return channelNumber_; }

    // --- Writes; each ends with `changed`.
    // Frequency and gain go to the nearest step by the shared step rules (model/value_grid.h), so a
    // value lands on the step the plot and the refresh use; out-of-range values are clamped.
    void SetEqParamValue(int row, double frequency, double qStep, double gain, int type, bool bypass);
    void SetFreqValue(int row, double frequency);
    void SetQValue(int row, double qStep);
    void SetGainValue(int row, double gain);  // step = gain * 10, truncated
    void SetTypeValue(int row, int type);
    void SetBypassValue(int row, bool bypass);

    // Highlights a row. Repeating the current row twice changes nothing the second time; -1 only
    // removes the highlight and keeps the current row number (15 is the main window's "none").
    void SetNowIndex(int row);
    void SetChannelNumber(int n);  // at most 50
    // Text colour of one row's three fields; rows out of range are ignored.
    void SetColor(int row, const QColor& colour);

    // Language texts: stored here, shown by ChangeLanguage (which keeps each list's selection).
    void SetEqTypeString(int index, const QString& text);
    void SetBypassString(const QString& text);
    void ChangeLanguage();
    QString EqTypeString(int index) const;
    QString BypassString() const { return bypassText_; }

    // --- Properties.
    bool UpdownVisable() const { return updownVisable_; }
    void SetUpdownVisable(bool v) { updownVisable_ = v; }  // spin buttons are never shown
    bool TitleVisable() const { return titleVisable_; }
    void SetTitleVisable(bool v);
    int TopBottomSpace() const { return topBottomSpace_; }
    void SetTopBottomSpace(int v);
    QColor LabelColor() const { return labelColor_; }
    void SetLabelColor(const QColor& v);
    // Tooltip of a row's part (0 frequency, 1 Q, 2 gain, 3 type, 4 bypass), given to the rows there
    // are and to those made later.
    using RowTip = std::function<QString(int row, int part)>;
    void SetRowTips(RowTip tip);
    QColor EditBackColor() const { return editBackColor_; }
    void SetEditBackColor(const QColor& v);
    QColor BypassBackColor() const { return bypassBackColor_; }
    void SetBypassBackColor(const QColor& v);
    QColor NormalTextColor() const;
    // Colours of the row numbers, repeating when there are more rows than colours; the page gives
    // its plot's handle colours so that a row's number matches its band's handle. Without any the
    // numbers are white.
    void SetRowNumberColours(std::vector<QColor> colours);
    QColor RowNumberColour(int row) const;

    // --- The row's controls (created when a row first comes into use).
    QLabel* NumberLabel(int row);
    QLineEdit* FreqEdit(int row);
    QLineEdit* QEdit(int row);
    QLineEdit* GainEdit(int row);
    QComboBox* TypeList(int row);
    QPushButton* BypassButton(int row);

  signals:
    // After every committed user edit and every write.
    void changed();
    // A field was clicked; the current row is already that field's row. pos is in the field.
    void editMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    // The wheel over a type list. Setting *handled keeps the list from changing its type.
    void peqTypeMouseWheel(Qt::KeyboardModifiers modifiers, int delta, QPoint pos, bool* handled);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Field { Freq, Q, Gain };
    struct Band {
        int freqStep = 0;
        int qStep = 25;
        int gainStep = 0;
        int type = 0;
        bool bypass = false;
        QColor textColour;  // invalid: the normal text colour
    };
    RowTip rowTip_;
    struct Row {
        QLabel* number = nullptr;
        QLineEdit* freq = nullptr;
        QLineEdit* q = nullptr;
        QLineEdit* gain = nullptr;
        QComboBox* type = nullptr;
        QPushButton* bypass = nullptr;
        // The colours last given to the fields and to the bypass button; every change event
        // applies them again, and only a new one costs a palette or a restyle.
        std::optional<std::pair<QRgb, QRgb>> fieldColours;  // text, background
        std::optional<QRgb> bypassBack;
    };

    bool ValidRow(int row) const { return row >= 0 && row < kMaxRows; }
    void ApplyRowTips(int row);
    void StepField(int row, Field field, int steps);
    void EnsureRows(int count);
    Row& RowWidgets(int row);
    void Layout();
    void ShowBand(int row);
    void ApplyNumberColour(int row);
    void ApplyTextColour(int row);
    void ApplyListColours(int row);
    void ApplyBypassColour(int row);
    void TouchRow(int row);
    void Commit(int row, Field field);
    void Change();
    QLineEdit* MakeField(int row, Field field);
    bool FindField(QObject* object, int* row, Field* field) const;

    std::array<Band, kMaxRows> bands_{};
    std::vector<Row> rows_;
    std::vector<QLabel*> titles_;
    int now_ = 0;
    int prev_ = 0;
    int channelNumber_ = kMaxRows;

    std::array<QString, kTypeCount> typeTexts_;
    QString bypassText_;
    bool updownVisable_ = false;
    bool titleVisable_ = false;
    int topBottomSpace_ = 15;
    QColor labelColor_ = Qt::black;
    QColor editBackColor_;
    QColor bypassBackColor_;
    std::vector<QColor> rowNumberColours_;
};

}  // namespace tessaly
