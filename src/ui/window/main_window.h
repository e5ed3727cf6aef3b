#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "link/connection_manager.h"
#include "link/hid_controller.h"
#include "model/reply_handler.h"
#include "session/unit_session.h"
#include "ui/dialogs/link_dialogs.h"
#include "ui/text/localisation.h"
#include "ui/window/control_tips.h"
#include "ui/window/growth_layout.h"
#include "ui/window/page_component.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;

namespace tessaly {

class LUnitControl;
class TfmExit;
class TfmInformation;
class TfmAbout;
class TfmDialog;
class TfmNetwork;
class TfmProcess;
class TfmPeqRst;
class TfmChannelName;
class TfmChNameList;
class TfmRs232Code;
class MatrixPage;
class TfmPresetList;
class TfmStoreName;
class UnitStorage;
class TfmLockSetup;
class TfmLockPassWord;
class TfmFactory;
class TfmTest;
class TfmHidData;
class TfmMemo;
class TfmNetworkSetup;
class DynamicsPlotState;
class EditMenu;
class LinkSession;
class RecentFiles;
class UnitStatusBar;
class UsbPort;

// The windows created besides the main window, in creation order.
struct AppWindows {
    std::vector<QPointer<TfmDialog>> all;  // creation order
    TfmExit* exit = nullptr;
    TfmInformation* information = nullptr;
    TfmAbout* about = nullptr;
    TfmProcess* process = nullptr;
    TfmPeqRst* peqReset = nullptr;
    TfmNetwork* network = nullptr;
    TfmChannelName* channelName = nullptr;
    TfmLinkSel* linkSel = nullptr;
    TfmChNameList* nameList = nullptr;
    TfmCopy* copy = nullptr;
    TfmRs232Code* rs232 = nullptr;  // the English reference, the one the menu shows
    TfmPresetList* recallList = nullptr;
    TfmPresetList* storeList = nullptr;
    TfmStoreName* storeName = nullptr;
    TfmLockSetup* lockSetup = nullptr;
    TfmLockPassWord* lockPassWord = nullptr;
    TfmFactory* factory = nullptr;
    TfmTest* test = nullptr;
    TfmHidData* hidData = nullptr;
    TfmMemo* memo = nullptr;
    TfmNetworkSetup* networkSetup = nullptr;
    TfmDialog* Find(const QString& objectName) const;
};

class TfmMain : public QMainWindow, public PageContext, public SessionObserver {
    Q_OBJECT
  public:
    static constexpr int kDesignWidth = 1124;
    static constexpr int kDesignHeight = 727;
    static constexpr int kStartConnectDelayMs = 300;
    // The window's frame around its client area (menu bar included) at the design size.
    static constexpr int kFrameWidth = 16;
    static constexpr int kFrameHeight = 59;

    TfmMain();
    ~TfmMain() override;

    // Creates the other windows of the run, each once and hidden, in their fixed order; with
    // SetBuildHiddenPagesLater, the ones nothing needs before the first paint come after it.
    void CreateWindows();
    const AppWindows& Windows() const { return windows_; }
    void FormCreate();
    // Before CreateWindows: the components whose pages are hidden at start, and the windows nothing
    // needs at start, are built after the window's first paint instead, one per turn of the event
    // loop, so that the window appears sooner and answers a click meanwhile. A page switch before
    // then builds that page's components at once, and a use of a window not made yet makes it.
    void SetBuildHiddenPagesLater(bool later) { buildHiddenPagesLater_ = later; }
    // Builds the components left for later, if any, and fills them from the model.
    void BuildHiddenPages();
    // Creates the windows left for later, if any.
    void EnsureWindows();
    // Whether anything is still left for after the first paint.
    bool BuildingLater() const { return !hiddenPages_.empty() || !lateWindows_.empty(); }

    // PageContext
    bool UpdatingScreen() const override { return unit_->UpdatingScreen(); }
    void SetUpdatingScreen(bool on) override { unit_->SetUpdatingScreen(on); }
    bool InitialRefresh() const override { return initialRefresh_; }
    std::uint8_t DeviceId() const override { return unit_->DeviceId(); }
    LUnitControl& Model() override { return unit_->Model(); }
    QWidget* Window() override { return this; }
    QGroupBox* UpperGroup(int tag) const override;
    QGroupBox* LowerGroup(int tag) const override;
    int CurrentPage() const override { return currentPage_; }
    QAbstractButton* PageButton(int tag) const override;
    bool Online() const override { return unit_->Online(); }
    int DigitalInputOption() const override { return unit_->DigitalInputOption(); }
    void SendCommand(const LCmd& cmd, bool append) override { unit_->SendCommand(cmd, append); }

    // The unit this window shows and edits.
    UnitSession& Unit() { return *unit_; }
    // A line for the traffic log, as the link makes them.
    void OnTrafficLine(const std::string& line) { TrafficLine(line); }
    void SetDeviceId(int id) { unit_->SetDeviceId(id); }
    void SetLinkTimeout(int ms) { unit_->SetLinkTimeout(ms); }
    void SetPollSuspended(bool suspended) { unit_->SetPollSuspended(suspended); }
    ActiveLink CurrentLink() const { return unit_->CurrentLink(); }

    LUnitControl& UnitModel() { return unit_->Model(); }
    bool MayClose() const { return mayClose_; }
    QTimer* StartConnectTimer() const { return tmStartConnect_; }

    // Serial ports the scan tries before the ones the system lists (the simulated unit's first).
    void SetScanPorts(const QStringList& ports) { scanPorts_ = ports; }
    const QStringList& ScanPorts() const { return scanPorts_; }

    // Working status 0 Memorize, 1 Forget, 2 U01: kept in the model and sent to the unit.
    void SetWorkingStatus(int status);

    // Main menu services: the factory default asks first and needs a unit that has been read;
    // the lock and the test signal open their windows.
    void FactoryDefaultClick();
    void LockClick();
    void TestToneClick();
    QTimer* UnlockDelayTimer() const { return &unit_->UnlockDelayTimer(); }

    // Language menu: Tag 0 simplified Chinese, 2 English, 3 German.
    void SelectLanguage(int tag);
    QString LanguageName() const;

    ConnectionManager& Connection() { return unit_->Connection(); }
    // The HID device controller (HidCtl) and the vendor and product ID of the unit on USB; after
    // CreateWindows. Without one the scan never tries USB.
    void SetHidController(std::unique_ptr<HidController> controller, UsbId accepted);
    UsbPort* Usb() const { return unit_->Usb(); }
    // Help menu items HidData and MemoShow (hidden; Ctrl+Shift+H and Ctrl+Shift+M): the traffic log
    // and the message list, shown without blocking the main window.
    void ShowServiceWindow(const QString& item);
    LinkSession& Session() { return unit_->Link(); }

    // The unit's network address: it becomes the unit address, the unit is told (code 184 to the
    // address command's ID) and the sockets follow it once the command has reached the unit.
    void SelectUnitAddress(const Ipv4& address);
    // Another entry chosen in the address list rzcIpAddress.
    void rzcIpAddressChange(int index);
    // The discovery button beside the list (hidden; Ctrl+Shift+I): empties the list and asks again.
    void sbIpScanClick();
    // Menu item NetworkSetup (hidden; Ctrl+Shift+N): the setup dialog with its enabling rule.
    void NetworkSetupClick();

    // What the unit's session tells the window.
    void SetLinkButtonEnabled(bool enabled) override;
    void SetLinkButtonDown(bool down) override;
    void SetLinkButtonText(const QString& text) override;
    void SetConnectMenuText(const QString& text) override;
    void SetShowIpText(const QString& text) override;
    void ResetWindowCaption() override;
    void SetAddressListEnabled(bool enabled) override;
    void ShowAddresses(const std::vector<Ipv4>& entries) override;
    void UnitAddressChanged(const Ipv4& address) override;
    void DeviceIdChanged(int id) override;
    void SetMainWindowEnabled(bool enabled, bool activate) override;
    void ShowUnitStage(UnitStage stage) override;
    void ShowInformation(const QString& text) override;
    void ShowInformationKey(std::string_view key) override;
    void ProgramRead() override { RefreshFromModel(); }
    void CurvesStale(int ch) override;
    void StopLevelPolling() override;
    void RestartLevelPolling() override;
    void Levels(const Bytes& payload) override;
    void SetProgressStatus(std::string_view key) override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position, int maximum) override;
    void ShowProgressLater() override;
    void ShowProgress(bool modal) override;
    void CloseProgress() override;
    void HandlerFailed(const std::string& message) override;
    void UnlockWanted() override;
    void UnlockRefused() override;
    void UnlockTimedOut() override;
    void Unlocked() override;
    void TrafficLine(const std::string& line) override;

    ReplyHandler& Replies() { return unit_->Replies(); }
    // Files, whole-unit transfers and the unit's presets; exists from FormCreate on.
    UnitStorage& Storage() { return *storage_; }
    // Undo, redo and the A/B compare; exists from FormCreate on.
    EditMenu& Edits() { return *edits_; }

    // Files, the status bar and the window's state, as a desktop program keeps them
    // (main_window_desk.cpp).
    // A preset file is opened as File > Open does, a unit file downloaded as File > Download does.
    void OpenFile(const QString& path);
    // The file the editor was started with: opened once the first connection attempt has ended,
    // so that the unit's read-out does not replace it.
    void OpenFileAtStart(const QString& path);
    // A file handed over by an editor started later: opened now, and the window comes forward.
    void OpenHandedFile(const QString& path);
    RecentFiles& Recent() { return *recent_; }
    UnitStatusBar& StatusLine() { return *statusLine_; }
    // Size, position, page and language of the last run; a position that fits on no screen
    // present now is left alone. Before show().
    void RestoreWindowState();
    void SaveWindowState() const;

    // Fills every control from the model, sending nothing.
    void RefreshFromModel() override;
    LevelDisplay* Levels() const { return levels_; }

    // The page component of type C, for tests and benchmarks; null when there is none.
    template <class C>
    C* Component() const {
        for (const auto& c : components_)
            if (auto* found = dynamic_cast<C*>(c.get())) return found;
        return nullptr;
    }

    // Page switch for a page button's Tag.
    void SwitchPage(int tag);

    // Lays the controls out for the window's present size.
    void FormResize();
    // The window's outer size as the layout counts it: the client area plus the design frame.
    QSize OuterSize() const;
    // Resizes the window to this outer size.
    void ResizeOuter(int width, int height);
    bool Scrolling() const;

    // Copies src's settings into dst's link group (see UnitSession::CopyChannel).
    void CopyChannelSettings(int src, int dst, bool refresh) { unit_->CopyChannel(src, dst, refresh); }
    void OpenPage(int tag);
    void SetMenuLinkCaption(int leader, int ch);
    void ShowOverlayToggles(int ch, bool visible);

    // Shows and stores a channel's new name (8 bytes of the unit's code page, zero-padded).
    void ApplyChannelName(int ch, const ChannelNameBytes& name);
    // The user's names of the channels as the model holds them, for the controls' tips.
    ChannelNameOf ChannelNames() const;
    // Opens the single-name dialog for ch, as a click on its name on the block diagram does.
    void OpenChannelNameDialog(int ch);

  signals:
    // Every frame written, received or dropped on a serial link, as the traffic log shows it.
    void trafficLine(const QString& line);

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    void BuildControls();
    void AdoptComponent(PageComponent& c);
    // Every input, then every output, then the unit-wide values; the caller holds the guard.
    void FillFromModel(const std::vector<std::unique_ptr<PageComponent>>& which);
    void BuildMenu();
    void ConnectServiceMenu();
    void ConnectServiceWindows();
    void LinkButtonClick();
    // False when the user keeps the link: the unit holds edits not stored in a preset.
    bool MayDisconnect();
    void BuildStatusBar();
    void BuildRecentFiles();
    void ApplyCaptions();
    LanguageCaptionState CaptionState() const;
    // Builds the component left for later at this index and fills it from the model.
    void BuildHiddenPage(std::size_t index);
    // The next part of it: a part of its build, or at the end its captions, first fill and
    // layout. True when the component is done.
    bool BuildHiddenPart(std::size_t index);
    // One step of what comes after the first paint; schedules the next.
    void BuildLaterStep();
    // The linked-channel and test-signal windows from the model.
    void FillWindowsFromModel();
    // The current growth of the window over its design size.
    WindowGrowth Growth() const;
    void CloseEngines();
    void KeepPageBound();

    class LinkDialogHost;
    std::unique_ptr<UnitSession> unit_;
    std::unique_ptr<LinkDialogHost> linkHost_;
    std::vector<std::unique_ptr<PageComponent>> components_;
    // A component left for later, and how many children each page group had when its turn came:
    // what it builds goes under the siblings made after that, as if it had been built in turn.
    struct LaterComponent {
        std::unique_ptr<PageComponent> component;
        std::vector<std::pair<QGroupBox*, QObjectList>> childrenBefore;
        int partsBuilt = 0;
        std::vector<qsizetype> atBuild;  // how many children each group had when its build began
    };
    std::vector<LaterComponent> hiddenPages_;         // not built yet
    std::vector<std::function<void()>> lateWindows_;  // windows not made yet, in their order
    bool buildHiddenPagesLater_ = false;
    LevelDisplay* levels_ = nullptr;
    UnitStorage* storage_ = nullptr;
    QMenu* editMenu_ = nullptr;
    EditMenu* edits_ = nullptr;
    DynamicsPlotState* plotState_ = nullptr;  // which input and output the transfer plots show
    QTimer* tmShowProgress_ = nullptr;
    AppWindows windows_;

    QStringList scanPorts_;
    int currentPage_ = kGainPage;
    // The Tag whose page groups are on screen: for an output page, the channel that led its group
    // when the page was opened.
    int shownGroups_ = kGainPage;
    bool initialRefresh_ = false;
    bool mayClose_ = false;

    QScrollArea* scroll_ = nullptr;
    QWidget* client_ = nullptr;
    GrowthLayout growth_;
    QFrame* rzgFunction_ = nullptr;
    QFrame* rzgMain_ = nullptr;
    QFrame* rzgPreset_ = nullptr;
    QPushButton* rzbMenuLink_ = nullptr;
    QLabel* lbShowIdNumber_ = nullptr;
    QLabel* lbShowIp_ = nullptr;
    QLabel* lbIp_ = nullptr;
    QComboBox* rzcIpAddress_ = nullptr;
    QToolButton* sbIpScan_ = nullptr;
    QMenu* connectMenu_ = nullptr;
    QTimer* tmStartConnect_ = nullptr;
    UnitStatusBar* statusLine_ = nullptr;
    RecentFiles* recent_ = nullptr;
};

}  // namespace tessaly
