#pragma once
// Every level meter and limit lamp of the main window, the 300 ms level polling `tmInLevelDet`
// and the decoding of the unit's level reply (`ShowLevels`).
//
// The Gate and Comp pages' meter panels are laid out here. The Gain page's meters and the output
// pages' meter panels are created here too, and placed beside the gain sliders of those pages
// (`isGainBackupIn`X, `isGainBackupOut`k, `isGainOut`k) once the screen is first refreshed, so the
// strips only need to leave room to the right of each slider.

#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/page_component.h"

class QLabel;
class QTimer;
class QWidget;

namespace tessaly {

class LProgressBar;

// The channels the large meters show, kept by the dynamics pages; an unset function reads as
// the start value.
struct LevelSources {
    std::function<int()> gatePlotInput;   // input 0..3 on the Gate page's large meter; 0
    std::function<int()> compPlotOutput;  // output 4..7 on the Comp page's large meter; 4
};

class LevelMeters : public PageComponent, public LevelDisplay {
    Q_OBJECT
  public:
    static constexpr int kPollIntervalMs = 300;

    LevelMeters(PageContext& context, LevelSources sources, QObject* parent = nullptr);

    void Build() override;
    void AfterRefresh() override;

    // LevelDisplay
    void RestartLevelPolling() override;
    void StopLevelPolling() override;
    void ShowLevels(const std::vector<std::uint8_t>& payload) override;

    // Position 0 on every meter and lamp.
    void ResetMeters();
    // Set at start and whenever polling stops; the next level reply decides, once, whether the
    // Gain page shows the input-source buttons or the plain input labels.
    bool LevelRefreshFlag() const { return levelRefresh_; }
    QTimer* PollTimer() const { return tmInLevelDet_; }

  private:
    void BuildGatePanels();
    void BuildCompPanels();
    void BuildGainMeters();
    void BuildOutputPanels();
    void PlaceStripMeters();
    void tmInLevelDetTimer();
    void ShowInputSourceControls();

    LevelSources sources_;
    QTimer* tmInLevelDet_ = nullptr;
    bool levelRefresh_ = true;

    std::array<LProgressBar*, 4> levelBackupIn_{};
    std::array<LProgressBar*, 4> levelGateIn_{};
    LProgressBar* levelGateLarge_ = nullptr;
    std::array<LProgressBar*, 4> levelOut_{};
    std::array<LProgressBar*, 4> levelBackupOut_{};
    std::array<LProgressBar*, 4> levelCompOut_{};
    LProgressBar* levelCompLarge_ = nullptr;
    std::array<LProgressBar*, 4> limitBackupOut_{};
    std::array<LProgressBar*, 4> limitCompOut_{};
    LProgressBar* limitCompLarge_ = nullptr;
    std::array<LProgressBar*, 4> limitOut_{};
    std::array<QWidget*, 4> outputPanels_{};
    std::array<QPointer<QObject>, 4> ratioSpinners_{};
};

}  // namespace tessaly
