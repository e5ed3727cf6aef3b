#pragma once
// Every level meter and limit lamp of the main window, the 300 ms level polling `tmInLevelDet`
// and the decoding of the unit's level reply (`ShowLevels`).
//
// The Gate and Comp pages' meter panels are laid out here. The Gain page's meters and the output
// pages' meter panels are created here too, and placed beside the strips' gain sliders on those
// pages once the screen is first refreshed, so the strips only need to leave room to the right
// of each slider.

#include <array>
#include <cstdint>
#include <vector>

#include "curves/level_meter.h"
#include "ui/window/growth_layout.h"
#include "ui/window/page_component.h"

class QLabel;
class QTimer;
class QWidget;

namespace tessaly {

class DynamicsPages;
class LProgressBar;

class LevelMeters : public PageComponent, public LevelDisplay {
    Q_OBJECT
  public:
    static constexpr int kPollIntervalMs = 300;

    // The large meters follow the channel the dynamics pages plot, and a limit lamp stays dark
    // while that output's ratio is 1:1.0. The strips' controls are read when the meters are
    // placed and when the input-source choice is shown; without strips both are left alone.
    LevelMeters(PageContext& context, DynamicsPages& dynamics, const StripControls* strips,
                QObject* parent = nullptr);

    void Build() override;
    void AfterRefresh() override;
    void Relayout(const WindowGrowth& growth) override;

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
    GrowthLayout growth_;
    void BuildGatePanels();
    void BuildCompPanels();
    void BuildGainMeters();
    QWidget* BesideSlider(QWidget* slider, QWidget* fallback) const;
    void BuildOutputPanels();
    void PlaceStripMeters();
    void tmInLevelDetTimer();
    void ShowInputSourceControls();
    void ShowGateHeading(int input);
    void ShowCompHeading(int output);

    DynamicsPages& dynamics_;
    const StripControls* strips_;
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
    std::array<QLabel*, 4> outputLimitTexts_{};
    std::array<std::array<QLabel*, kOutputLevelSteps>, 4> outputScaleTexts_{};
    QLabel* gateHeading_ = nullptr;
    QLabel* compHeading_ = nullptr;
};

}  // namespace tessaly
