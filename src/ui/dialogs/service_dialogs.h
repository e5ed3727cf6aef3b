#pragma once
// The unit's one-shot services with windows of their own: the factory default confirmation and
// the test signal choice.

#include <functional>

#include "ui/dialogs/dialogs.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tessaly {

class PageContext;

// Asks before the unit is returned to its factory settings; OK runs onConfirm, then closes.
class TfmFactory : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmFactory(QWidget* parent);
    std::function<void()> onConfirm;
    QLabel* lbMessage = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* bnCancel = nullptr;

  protected:
    void FormShow() override;
};

// The unit's test signal: its analog inputs, pink or white noise, or a sine of one of 31
// frequencies. Every choice is sent at once; the screen refresh shows the model's choice.
class TfmTest : public TfmDialog {
    Q_OBJECT
  public:
    TfmTest(PageContext& ctx, QWidget* parent);

    // Checks the button of toneMode and selects item toneFreq; the caller holds UpdatingScreen.
    void ShowSignal(int toneMode, int toneFreq);

    QRadioButton* rbAnalogIn = nullptr;
    QRadioButton* rbPinkNoise = nullptr;
    QRadioButton* rbWhiteNoise = nullptr;
    QRadioButton* rbSineWave = nullptr;
    QComboBox* cbSineFreq = nullptr;
    QPushButton* bnExit = nullptr;

  protected:
    void FormShow() override;

  private:
    void rbAnalogInClick(int mode);
    void cbSineFreqSelect(int index);
    QRadioButton* Button(int mode) const;

    PageContext& ctx_;
};

}  // namespace tessaly
