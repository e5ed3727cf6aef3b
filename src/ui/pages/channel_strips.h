#pragma once
// The channel strips: gain, mute and polarity of every channel on the Gain page and of each output
// on its own page, the output delays with their graphic on the Delay page, the delay display unit,
// and the input-source radio pairs. Edits go through the model setters (which write the link group
// and send one coalescing command) and are then shown on every member of the link group.

#include <array>
#include <functional>

#include "ui/window/growth_layout.h"
#include "ui/window/page_component.h"

class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QSlider;

namespace tessaly {

class StripDelayLine;
class StripFader;

class ChannelStrips : public PageComponent, public StripControls {
    Q_OBJECT
  public:
    // digitalInputOption tells whether the unit reported the digital-input option; unset, it is
    // read from the main window's reply handler.
    explicit ChannelStrips(PageContext& context, std::function<bool()> digitalInputOption = {});
    ~ChannelStrips() override;

    void Build() override;
    void RefreshInput(int ch) override;
    void RefreshOutput(int ch) override;
    void RefreshUnit() override;
    void PageShown(int tag) override;
    void Relayout(const WindowGrowth& growth) override;

    void SetDigitalInputOption(std::function<bool()> option) { digitalInputOption_ = std::move(option); }

    // Show an edit of ch on every member of its link group, with UpdatingScreen held.
    void ShowLinkedGain(int ch, int position);
    void ShowLinkedMute(int ch, bool down);
    void ShowLinkedPhase(int ch, bool down);
    void ShowLinkedDelay(int ch, int samples, int markerLeft);
    // The user's name of a channel beside its code on the Gain page strip and on the output's page,
    // and in the strips' tooltips; a name equal to the code (the factory's) shows nothing more.
    void ShowChannelName(int ch, const QString& name);
    // Puts the time label beside the marker and redraws the dashed line up to it; inputs have none.
    void PlaceDelayMarker(int ch);

    bool DelayDragging() const { return delayDragging_; }

    // StripControls
    QWidget* GainPageSlider(int ch) const override;
    QWidget* OutputPageGainSlider(int ch) const override;
    InputSource InputSourceControls(int input) const override;

  private:
    struct Strip {
        QLabel* label = nullptr;  // lbGainBackupIn / lbGainBackupOut
        StripFader* gainBackup = nullptr;
        QLineEdit* gainBackupText = nullptr;
        QPushButton* muteBackup = nullptr;
        QPushButton* phaseBackup = nullptr;
        QRadioButton* sourceA = nullptr;
        QRadioButton* sourceB = nullptr;
        // outputs only
        QLabel* nameGain = nullptr;     // the user's name on the Gain page strip
        QLabel* nameOut = nullptr;      // lbGainNameOut, on the output's own page
        QLabel* userNameOut = nullptr;  // the user's name there, in place of the "Gain" caption
        QLabel* gainCaptionOut = nullptr;
        StripFader* gainOut = nullptr;
        QLineEdit* gainOutText = nullptr;
        QPushButton* muteOut = nullptr;
        QPushButton* phaseOut = nullptr;
        StripFader* delay = nullptr;
        QLineEdit* delayText = nullptr;
        QLabel* marker = nullptr;
        QLabel* timeLabel = nullptr;
        StripDelayLine* line = nullptr;
    };

    void BuildGainPage();
    void BuildGainStrip(QWidget* group, int ch, int slot);
    void BuildOutputPage(int ch);
    void BuildDelayPage();
    void BuildDelayGraphic(QWidget* panel, int ch);

    // Handlers, shared by the controls of a kind; each reads the channel from the control's Tag.
    void GainBackupChange(QSlider* slider);
    void GainOutChange(QSlider* slider);
    void MuteClick(QPushButton* button);
    void PhaseClick(QPushButton* button);
    void DelayChange(QSlider* slider);
    void DelayBoxApply(QLineEdit* box);
    void UnitClick(QPushButton* button);
    void DelayLineMouseDown(StripDelayLine* line, QMouseEvent* e);
    void DelayLineMouseMove(StripDelayLine* line, QMouseEvent* e);
    void DelayLineMouseUp(StripDelayLine* line, QMouseEvent* e);
    void SourceClick(QRadioButton* button, int source);

    bool eventFilter(QObject* watched, QEvent* event) override;

    void ShowGainTexts(int ch, int position);
    void MoveMarker(int ch, int markerLeft);
    bool DigitalInputOption() const;
    Strip* StripOf(QObject* control);

    std::array<Strip, 8> strips_{};
    GrowthLayout growth_;
    std::array<QPushButton*, 3> unitButtons_{};
    QButtonGroup* unitGroup_ = nullptr;
    std::function<bool()> digitalInputOption_;
    bool delayDragging_ = false;
};

}  // namespace tessaly
