#pragma once
// The main window's pages are built by components, each owning the controls of one area (channel
// strips, dynamics, meters, output pages...). A component creates its controls inside the page
// groups the main window provides, names every control as the design names it (objectName, with
// the channel's Tag as the "Tag" property; names serve tests, screenshots and style sheets, never
// another component's look-ups), handles their events, and fills them from the model when the
// main window refreshes the screen.

#include <QObject>
#include <cstdint>
#include <optional>
#include <vector>

class QAbstractButton;
class QGroupBox;
class QWidget;

namespace tessaly {

// The page buttons' Tags; the output pages' Tags are their channel indices 4..7.
inline constexpr int kGainPage = 10;
inline constexpr int kGatePage = 12;
inline constexpr int kCompPage = 8;
inline constexpr int kDelayPage = 9;
inline constexpr int kMatrixPage = 11;

class LCmd;
class LUnitControl;

// How much larger than its design size (1124 x 727) the window is. A dimension below its design
// size is absent: its rules are skipped and the controls keep the geometry of the last layout.
struct WindowGrowth {
    std::optional<int> height;  // outer height - 727
    std::optional<int> width;   // outer width - 1124
};

// What a component may use of the main window.
class PageContext {
  public:
    virtual ~PageContext() = default;
    virtual LUnitControl& Model() = 0;
    // Set while code fills controls: edit handlers return at once and model setters send nothing.
    virtual bool UpdatingScreen() const = 0;
    virtual void SetUpdatingScreen(bool on) = 0;
    virtual bool InitialRefresh() const = 0;
    // The main window: the parent of timers and dialogs. Components reach another page's controls
    // through that page's typed accessors, never by objectName.
    virtual QWidget* Window() = 0;
    // The upper (plot) and lower (controls) group of a page, by the page button's Tag.
    virtual QGroupBox* UpperGroup(int tag) const = 0;
    virtual QGroupBox* LowerGroup(int tag) const = 0;
    virtual int CurrentPage() const = 0;
    // The page button of a Tag (output pages 4..7 and the others above); null when none.
    virtual QAbstractButton* PageButton(int tag) const = 0;
    virtual bool Online() const = 0;
    // Non-zero when the unit reported its digital-input option (the input-source buttons show).
    virtual int DigitalInputOption() const = 0;
    virtual std::uint8_t DeviceId() const = 0;
    virtual void SendCommand(const LCmd& cmd, bool append) = 0;
    // Every control of every page from the model, sending nothing.
    virtual void RefreshFromModel() {}
    // A message for the user in the information window; returns when it has been read.
    virtual void ShowInformation(const QString& text) { (void)text; }
};

class PageComponent : public QObject {
    Q_OBJECT
  public:
    explicit PageComponent(PageContext& context, QObject* parent = nullptr)
        : QObject(parent), ctx_(context) {}

    // Creates the controls; called once, while the main window is built or, for a component whose
    // controls are all on pages hidden at start, possibly right after the window's first paint.
    virtual void Build() = 0;
    // The same work in parts, for a component built after the first paint: one part a turn of the
    // event loop, so that a click waits for no more than one part. Build() is every part in turn.
    virtual int BuildParts() const { return 1; }
    virtual void BuildPart(int part) {
        (void)part;
        Build();
    }
    // True when every control of the component is on a page hidden at start.
    virtual bool OnHiddenPagesOnly() const { return false; }
    // True when the component has controls on the page of this Tag; a component built late is built
    // at once when its page is switched to.
    virtual bool HasControlsOn(int tag) const {
        (void)tag;
        return true;
    }
    // Screen refresh, with UpdatingScreen set: every input, then every output, then the
    // unit-wide values; AfterRefresh runs once the guard is cleared again.
    virtual void RefreshInput(int ch) { (void)ch; }
    virtual void RefreshOutput(int ch) { (void)ch; }
    virtual void RefreshUnit() {}
    virtual void AfterRefresh() {}
    // A page was switched to (its Tag).
    virtual void PageShown(int tag) { (void)tag; }
    // An output's response curves changed in the model (band, low cut, high cut).
    virtual void CurvesChanged(int ch) { (void)ch; }
    // The window was resized: the component places its controls for the growth.
    virtual void Relayout(const WindowGrowth& growth) { (void)growth; }
    // The captions took the texts of another language: the component lays them into their room.
    virtual void CaptionsChanged() {}

  protected:
    PageContext& ctx_;
};

// RAII for the screen-update guard, for handlers that write linked channels' controls.
class UpdatingScreenGuard {
  public:
    explicit UpdatingScreenGuard(PageContext& c) : c_(c), was_(c.UpdatingScreen()) {
        c_.SetUpdatingScreen(true);
    }
    ~UpdatingScreenGuard() { c_.SetUpdatingScreen(was_); }
    UpdatingScreenGuard(const UpdatingScreenGuard&) = delete;
    UpdatingScreenGuard& operator=(const UpdatingScreenGuard&) = delete;

  private:
    PageContext& c_;
    bool was_;
};

}  // namespace tessaly

namespace tessaly {

// The level meters: polled while online, fed by the level replies.
class LevelDisplay {
  public:
    virtual ~LevelDisplay() = default;
    virtual void RestartLevelPolling() = 0;
    // Stops the polling, resets every meter and lamp, and sets the one-shot refresh flag.
    virtual void StopLevelPolling() = 0;
    virtual void ShowLevels(const std::vector<std::uint8_t>& payload) = 0;  // may throw on a short payload
};

// The strip controls other pages stand beside or show and hide; null where a strip has none.
class StripControls {
  public:
    struct InputSource {
        QWidget* label = nullptr;     // the input's name, shown without the digital-input option
        QWidget* analogue = nullptr;  // the source pair, shown with it
        QWidget* digital = nullptr;
    };
    virtual ~StripControls() = default;
    // The Gain page's gain slider of any channel 0..7.
    virtual QWidget* GainPageSlider(int ch) const = 0;
    // The gain slider on an output's own page, outputs 4..7.
    virtual QWidget* OutputPageGainSlider(int ch) const = 0;
    virtual InputSource InputSourceControls(int input) const = 0;
};

}  // namespace tessaly
