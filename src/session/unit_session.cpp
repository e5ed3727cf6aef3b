/*
 * Ties a unit's link, connection logic, model and reply handling together and reports what happens
 * to the observers. Commands leave through SendCommand; frames come back through OnFrameReceived
 * into the reply handler, which in turn calls the session as its host. The stage is never set by
 * hand: UpdateStage works it out from the connection after calls that may have moved it. Unlocking
 * the panel is a chain of single-shot timers, one to ask for the password, one to look for the
 * verdict and one to start reading. USB works only after a controller has been set.
 */
#include "session/unit_session.h"

#include <algorithm>

#include "link/lusb.h"
#include "link/usb_port.h"
#include "model/commands.h"
#include "protocol/codes.h"

namespace tessaly {

namespace {
// Values for the append argument of SendCommand. In this file kCoalesce goes with the level
// request and the slot table read, kAppend with every other command.
constexpr bool kAppend = true;
constexpr bool kCoalesce = false;
// The password command's kind byte for unlocking the panel at connection.
constexpr std::uint8_t kUnlockKind = 0;

// Prepares a timer without starting it. Each start gives one timeout, so a handler that wants to
// run again has to start the timer itself, as UnlockCheck does.
void OneShot(QTimer& t, int ms) {
    t.setSingleShot(true);
    t.setInterval(ms);
}
}  // namespace

// The connection manager's view of the screen, told to the observers.
class UnitSession::ConnectionEvents final : public ConnectionView {
  public:
    explicit ConnectionEvents(UnitSession& s) : s_(s) {}
    void SetLinkButtonEnabled(bool on) override {
        s_.Notify([&](SessionObserver& o) { o.SetLinkButtonEnabled(on); });
    }
    void SetLinkButtonDown(bool down) override {
        s_.Notify([&](SessionObserver& o) { o.SetLinkButtonDown(down); });
    }
    void SetLinkButtonText(const QString& t) override {
        s_.Notify([&](SessionObserver& o) { o.SetLinkButtonText(t); });
    }
    void SetConnectMenuText(const QString& t) override {
        s_.Notify([&](SessionObserver& o) { o.SetConnectMenuText(t); });
    }
    void SetShowIpText(const QString& t) override {
        s_.Notify([&](SessionObserver& o) { o.SetShowIpText(t); });
    }
    void ResetWindowCaption() override {
        s_.Notify([](SessionObserver& o) { o.ResetWindowCaption(); });
    }
    void SetAddressListEnabled(bool on) override {
        s_.Notify([&](SessionObserver& o) { o.SetAddressListEnabled(on); });
    }
    void ShowAddresses(const std::vector<Ipv4>& entries) override {
        s_.Notify([&](SessionObserver& o) { o.ShowAddresses(entries); });
    }
    void UnitAddressChanged(const Ipv4& a) override {
        s_.Notify([&](SessionObserver& o) { o.UnitAddressChanged(a); });
    }
    void SetMainWindowEnabled(bool on) override {
        // The connection manager has no say in bringing the window forward, so activate is false
        // here; UnitSession::SetMainWindowEnabled does activate the window when it enables it.
        s_.Notify([&](SessionObserver& o) { o.SetMainWindowEnabled(on, false); });
    }
    void ShowInformation(const QString& t) override {
        s_.Notify([&](SessionObserver& o) { o.ShowInformation(t); });
    }
    void StopLevelPolling() override { s_.StopLevelPolling(); }
    void RefreshHidDevices() override {
        // Without a HID controller there is no port: the refresh does nothing and HidDevicePresent
        // answers false.
        if (s_.usb_) s_.usb_->ReopenHidDevice();
    }
    bool HidDevicePresent() const override { return s_.usb_ && s_.usb_->HasDevice(); }
    void ShowUnitStage(UnitStage stage) override {
        // Observers hear the unit's own stage first, then any change of the session stage that
        // follows from it.
        s_.Notify([&](SessionObserver& o) { o.ShowUnitStage(stage); });
        s_.UpdateStage();
    }

  private:
    UnitSession& s_;
};

// The scan dialog when there is one; a scan without one runs unseen.
class UnitSession::ScanForward final : public ScanView {
  public:
    explicit ScanForward(UnitSession& s) : s_(s) {}
    void SetStatusText(const QString& t) override {
        if (v()) v()->SetStatusText(t);
    }
    void SetPositionText(const QString& t) override {
        if (v()) v()->SetPositionText(t);
    }
    void SetProgressMaximum(int m) override {
        if (v()) v()->SetProgressMaximum(m);
        // Kept here as well, so that a scan without a dialog can read back the maximum it set.
        max_ = m;
    }
    void SetProgressPosition(int p) override {
        if (v()) v()->SetProgressPosition(p);
    }
    int ProgressMaximum() const override { return v() ? v()->ProgressMaximum() : max_; }
    void SetButtonsEnabled(bool on) override {
        if (v()) v()->SetButtonsEnabled(on);
    }
    void SetPortList(const QStringList& names) override {
        if (v()) v()->SetPortList(names);
    }
    bool IsShowing() const override { return v() && v()->IsShowing(); }
    void ShowModal() override {
        if (v()) v()->ShowModal();
    }
    void HideDialog() override {
        if (v()) v()->HideDialog();
    }
    void CloseDialog() override {
        if (v()) v()->CloseDialog();
    }
    void CloseProgressWindow() override {
        if (v()) v()->CloseProgressWindow();
    }

  private:
    // Looked up on every call rather than stored, so a dialog set or cleared on the session counts
    // from the next call on.
    ScanView* v() const { return s_.scanView_; }
    UnitSession& s_;
    int max_ = 0;
};

// The two view adapters are built before the connection manager, which takes references to them.
// Until SetTexts is called, a text lookup gives back the key itself.
UnitSession::UnitSession(QObject* parent)
    : QObject(parent),
      text_([](const QString& key) { return key; }),
      scanForward_(std::make_unique<ScanForward>(*this)),
      connectionEvents_(std::make_unique<ConnectionEvents>(*this)),
      link_(this, this),
      model_(this),
      replies_(model_, *this, *this),
      exchanges_(model_, replies_, *this, *this) {
    // The lambda reads text_ at each call, so a table set later through SetTexts is used without
    // rebuilding the connection manager.
    connection_ = std::make_unique<ConnectionManager>(link_, *connectionEvents_, *scanForward_,
                                                      [this](const QString& key) { return text_(key); });
    connect(connection_.get(), &ConnectionManager::wentOnline, this, [this] {
        exchanges_.ConnectionStarted();
        UpdateStage();
    });
    connect(connection_.get(), &ConnectionManager::wentOffline, this, [this] {
        // A unit gone before the unlock delay ran out has no password to ask for.
        tmUnlockDelay_.stop();
        // The unit was reset to its factory settings when the download began, so whatever it
        // holds now is only part of the file. Told once the link's own reaction has run.
        const bool downloadBroken = exchanges_.Downloading();
        // The download flag is taken before this call, since LinkClosed may end the very exchange
        // it asks about.
        exchanges_.LinkClosed();
        // A zero timer fires from the event loop, after this handler has returned. With the
        // session as its context, the message is dropped if the session is destroyed first.
        if (downloadBroken)
            QTimer::singleShot(0, this, [this] { ShowInformationKey("SID_INFO_DOWNLOAD_BROKEN"); });
        UpdateStage();
    });
    connect(connection_.get(), &ConnectionManager::unitRefused, this,
            [this](const QString& key, const QString& identity) {
                // Observers get a string_view, so the converted key has to live here until they
                // have all been called.
                const std::string k = key.toStdString();
                Notify([&](SessionObserver& o) { o.UnitRefused(k, identity); });
            });
    connect(connection_.get(), &ConnectionManager::attemptFailed, this, [this] {
        // The stage moves before the error is told, so an observer that handles the error already
        // sees where the session stands.
        UpdateStage();
        Notify([](SessionObserver& o) { o.LinkError(0, 0); });
    });

    OneShot(tmUnlockDelay_, kUnlockDelayMs);
    OneShot(tmUnlockCheck_, kUnlockCheckMs);
    OneShot(tmUnlockCommand_, kUnlockCommandMs);
    OneShot(tmCloseLink_, kAfterDownloadDelayMs);
    tmUnlockDelay_.setObjectName("tmUnlockDelay");
    tmUnlockCheck_.setObjectName("tmCheck");
    tmUnlockCommand_.setObjectName("tmCmd");
    connect(&tmUnlockDelay_, &QTimer::timeout, this,
            [this] { Notify([](SessionObserver& o) { o.UnlockWanted(); }); });
    connect(&tmUnlockCheck_, &QTimer::timeout, this, &UnitSession::UnlockCheck);
    connect(&tmUnlockCommand_, &QTimer::timeout, this, &UnitSession::UnlockCommand);
    connect(&tmCloseLink_, &QTimer::timeout, this, [this] { connection_->Disconnect(); });
}

UnitSession::~UnitSession() {
    // Closed while all members still exist. The link has the session as its owner, and an engine
    // closed later could report to a session already partly destroyed.
    link_.CloseEngine();
}

void UnitSession::AddObserver(SessionObserver* observer) {
    // Null and duplicates are ignored, so an observer added twice is still told once. Only the
    // pointer is kept: an observer has to be removed before it is destroyed.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void UnitSession::RemoveObserver(SessionObserver* observer) {
    std::erase(observers_, observer);
}

void UnitSession::SetTexts(std::function<QString(const QString&)> text) {
    text_ = std::move(text);
}

void UnitSession::SetPortSource(std::function<QStringList()> ports) {
    connection_->SetPortSource(std::move(ports));
}

void UnitSession::SetHidController(std::unique_ptr<HidController> controller, UsbId accepted,
                                   std::string wanted) {
    // The order matters: a USB engine holds a reference to the port, and the port one to the
    // controller. So the engine goes first, then the port, and only then is the old controller
    // replaced.
    link_.CloseEngine();
    usb_.reset();
    hidCtl_ = std::move(controller);
    // A null controller takes USB away: the opener is emptied, usb_ stays null and ConnectUsb
    // returns false from then on.
    if (!hidCtl_) {
        link_.SetUsbOpener({});
        return;
    }
    usb_ = std::make_unique<UsbPort>(*hidCtl_, accepted);
    connect(usb_.get(), &UsbPort::trafficLine, this, [this](const QString& line) {
        const std::string l = line.toStdString();
        Notify([&](SessionObserver& o) { o.TrafficLine(l); });
    });
    connect(usb_.get(), &UsbPort::engineDeviceRemoved, this, [this] {
        // The connection manager reacts to the unplugging first; observers are told afterwards.
        connection_->UsbDeviceRemoved();
        Notify([](SessionObserver& o) { o.UsbDeviceRemoved(); });
    });
    connect(usb_.get(), &UsbPort::readError, this,
            [this](const QString& text) { Notify([&](SessionObserver& o) { o.ShowInformation(text); }); });
    // The link calls this whenever it wants a USB engine. The lambda uses usb_ at that moment, so
    // the opener must be replaced or emptied whenever the port goes.
    link_.SetUsbOpener(
        [this](QObject* ctx, LinkOwner* owner, std::uint8_t id) -> std::unique_ptr<LinkEngine> {
            auto engine = std::make_unique<LUsbProc>(*usb_, ctx, owner, id);
            // If opening fails, the engine is destroyed on return and the caller gets null instead
            // of an engine that is not open.
            if (!engine->Open()) return nullptr;
            return engine;
        });
    // The signals are connected and the wanted device is set before the first enumeration, so that
    // nothing it reports is missed and it already knows what to look for.
    usb_->SetWanted(std::move(wanted));
    usb_->Enumerate();
}

void UnitSession::SetQuiet(bool on) {
    // SetReadOnlyRetries and SetPollSuspended also read this flag, each at its own next call.
    quiet_ = on;
    connection_->SetQuiet(on);
    // Nobody reads the traffic lines of a tool; formatting one per frame would only cost time.
    link_.SetTrafficLog(!on);
    if (usb_) usb_->SetTrafficLog(!on);
}

bool UnitSession::Online() const {
    return connection_->Online();
}

// Ready wins over Locked, and Locked over Reading, but only while online. When not online, an
// attempt or a pending identity counts as Connecting only if an engine is open; the same state
// without an engine is Offline.
void UnitSession::UpdateStage() {
    SessionStage now = SessionStage::Offline;
    if (connection_->Online())
        now = connection_->Ready()                        ? SessionStage::Ready
              : connection_->Stage() == UnitStage::Locked ? SessionStage::Locked
                                                          : SessionStage::Reading;
    else if (link_.HasEngine() && (connection_->Connecting() || connection_->IdentityPending()))
        now = SessionStage::Connecting;
    // An unchanged stage is not told again, which lets callers run this after any step without
    // checking first.
    if (now == stage_) return;
    // Stored before observers are told: if one of them causes another UpdateStage, that call
    // compares with the new stage and does not repeat this change.
    stage_ = now;
    Notify([now](SessionObserver& o) { o.StageChanged(now); });
}

// ---------------------------------------------------------------------------------------------
// Connecting

void UnitSession::LinkButtonClick() {
    connection_->LinkButtonClick();
    UpdateStage();
}

bool UnitSession::ConnectSerial(const QString& port) {
    const bool ok = connection_->ConnectSerialDirect(port);
    // Run after a failure too, since a failed attempt may have closed the link that was in use.
    // The other connect methods do the same.
    UpdateStage();
    return ok;
}

bool UnitSession::ConnectNetwork(const Ipv4& address) {
    const bool ok = connection_->ConnectNetworkDirect(address);
    UpdateStage();
    return ok;
}

bool UnitSession::ConnectUsb() {
    // Without a port the connection manager is not asked at all, and the result is false.
    const bool ok = usb_ && connection_->ConnectUsbDirect();
    UpdateStage();
    return ok;
}

void UnitSession::Disconnect() {
    connection_->Disconnect();
    UpdateStage();
}

void UnitSession::CloseLink() {
    // Closes the engine directly at the link, where Disconnect goes through the connection
    // manager.
    link_.CloseEngine();
    UpdateStage();
}

// ---------------------------------------------------------------------------------------------
// Unit settings

void UnitSession::SetUnitId(int id) {
    SetDeviceId(id);
    SendCommand(CM_MCS_CMD(DeviceId(), code::kSetId, static_cast<std::uint8_t>(id)), kAppend);
}

void UnitSession::SetUnitAddress(const Ipv4& address) {
    connection_->SetUnitAddress(address);
    // Asked before the command is queued: the network engine's worker may write it at once, and the
    // sockets are to move only once it has gone out and been answered.
    connection_->Net().MoveTo(address);
    // Addressed to the fixed unit::kAddressId, not to the session's device ID as the other
    // commands here are.
    SendCommand(
        CM_MCS_CMD(unit::kAddressId, code::kSetAddress, address[0], address[1], address[2], address[3]),
        kAppend);
}

// The link session holds the ID that every engine and command uses.
void UnitSession::SetDeviceId(int id) {
    // When the link session returns false, observers are not told.
    if (!link_.SetDeviceId(id)) return;
    Notify([id](SessionObserver& o) { o.DeviceIdChanged(id); });
}

void UnitSession::SetLinkTimeout(int ms) {
    link_.SetLinkTimeout(ms);
}
void UnitSession::SetLinkRetries(int count) {
    link_.SetLinkRetries(count);
}
// A tool that reads and writes the unit whole may always retry its reads more.
void UnitSession::SetReadOnlyRetries(bool on) {
    link_.SetReadOnlyRetries(on || quiet_);
}
void UnitSession::SetPollSuspended(bool on) {
    // In quiet mode the poll stays suspended even if the caller passes false.
    link_.SetPollSuspended(on || quiet_);
}

// ---------------------------------------------------------------------------------------------
// Panel lock

void UnitSession::StartUnlockTimer() {
    // Started before the stage is told, so that an observer that gives the password at once
    // stops it and is not asked for it again.
    tmUnlockDelay_.start();
    connection_->UnitLocked();
}

void UnitSession::Unlock(std::string_view password) {
    // An empty password changes nothing: a running delay or check goes on as before.
    if (password.empty()) return;
    tmUnlockDelay_.stop();
    SendCommand(CM_MCS_PASS_SUBMIT(DeviceId(), kUnlockKind, password), kAppend);
    unlockChecks_ = 0;
    // Clears the verdict on an earlier password, which the first check would otherwise take for
    // the answer to this one.
    unlockResult_ = kUnlockWaiting;
    tmUnlockCheck_.start();
}

// Looks at the stored verdict at intervals instead of acting when the reply arrives. The check is
// repeated only while the verdict is still open. If kLastUnlockCheck were 3, checks 1 to 3 would
// start the timer again and the fourth would report the timeout.
void UnitSession::UnlockCheck() {
    ++unlockChecks_;
    tmUnlockCheck_.stop();
    switch (unlockResult_) {
        case kUnlockWrong:
            // No timer is left running after a refusal; the next call of Unlock starts the checks
            // from zero.
            Notify([](SessionObserver& o) { o.UnlockRefused(); });
            break;
        case kUnlockAccepted:
            // Reading does not begin at once: UnlockCommand follows after kUnlockCommandMs.
            tmUnlockCommand_.start();
            break;
        case kUnlockWaiting:
            if (unlockChecks_ <= kLastUnlockCheck)
                tmUnlockCheck_.start();
            else
                Notify([](SessionObserver& o) { o.UnlockTimedOut(); });
            break;
        default:
            break;  // a verdict the unit does not give: the checks stop and the password stays asked
    }
}

void UnitSession::UnlockCommand() {
    tmUnlockCommand_.stop();
    // The slot table is asked for first, then the connection manager learns that the panel is
    // open, and observers hear of it last, when reading has already been requested.
    replies_.ReadSlotTable(kCoalesce);
    connection_->UnitUnlocked();
    Notify([](SessionObserver& o) { o.Unlocked(); });
}

void UnitSession::CancelUnlock() {
    // A cancel can come before the password is asked for, while the verdict is awaited or in the
    // pause after acceptance, so all three timers are stopped. One left running would ask for a
    // password or start reading on a closed link.
    tmUnlockDelay_.stop();
    tmUnlockCheck_.stop();
    tmUnlockCommand_.stop();
    connection_->Disconnect();
    UpdateStage();
}

void UnitSession::Lock(std::string_view password) {
    // An empty password is ignored, as in Unlock. Locking starts no timer and waits for no
    // verdict.
    if (password.empty()) return;
    SendCommand(CM_MCS_SET_LOCK(DeviceId(), password), kAppend);
}

// ---------------------------------------------------------------------------------------------
// Programs, copies, links

void UnitSession::FactoryDefault() {
    // Level polling stops before the factory default starts, so that observers do not go on
    // requesting levels during it.
    StopLevelPolling();
    replies_.StartFactoryDefault();
}

void UnitSession::CopyChannel(int src, int dst, bool confirm) {
    // Returns before the step is opened, so copying a channel onto itself leaves no empty step to
    // take back.
    if (src == dst) return;
    // The model copies into dst's link group as the unit does, so the copy is one step that can
    // be taken back even while the unit is read again to confirm it.
    model_.BeginStep({StepName::What::Copy, dst});
    CopyIntoLinkGroup(model_, src, dst);
    model_.EndStep();
    // The model has been changed by now in either case. Only in this branch does the command go to
    // the unit; otherwise the copy stays in the model and the screen can be redrawn from it at
    // once.
    if (connection_->IdentityPending()) {
        // The screen follows once the unit has been read again.
        if (confirm) replies_.pendingStep = PendingStep::CopySent;
        SendCommand(CM_MCS_CMD(DeviceId(), code::kCopyChannel, static_cast<std::uint8_t>(src),
                               static_cast<std::uint8_t>(dst)),
                    kAppend);
        return;
    }
    // With confirm false nothing is redrawn here, and in the branch above no pending step is set;
    // the caller then sees to the screen itself.
    if (confirm) RefreshScreen();
}

void UnitSession::LinksChanged() {
    if (!connection_->IdentityPending()) {
        RefreshScreen();
        return;
    }
    // Polling stops before the poll command is queued. The pending step is also set before
    // sending, so that it is in place when the acknowledgement is handled.
    StopLevelPolling();
    // The poll's acknowledgement reads the unit's program again, which confirms the copies.
    replies_.pendingStep = PendingStep::CopySent;
    SendCommand(CM_MCS_CMD(DeviceId(), code::kPoll), kAppend);
}

bool UnitSession::ApplyLinks(const LinkLeaders& leaders) {
    // The qualifier is needed because the member function hides the free function of the same
    // name. That function calls back for a leader and follower to copy, and the lambda changes the
    // model and sends the matching command together, which keeps the two in step.
    const bool changed = tessaly::ApplyLinks(model_, leaders, [this](int leader, int follower) {
        if (leader == follower) return;
        CopyIntoLinkGroup(model_, leader, follower);
        SendCommand(CM_MCS_CMD(DeviceId(), code::kCopyChannel, static_cast<std::uint8_t>(leader),
                               static_cast<std::uint8_t>(follower)),
                    kAppend);
    });
    // One poll confirms all the copies together. If the callback ran for 0 to 1 and for 0 to 2,
    // two copy commands go out, followed by a single poll. Without a change no poll is sent.
    if (!changed) return false;
    replies_.pendingStep = PendingStep::CopySent;
    SendCommand(CM_MCS_CMD(DeviceId(), code::kPoll), kAppend);
    return true;
}

void UnitSession::RequestLevels() {
    SendCommand(CM_MCS_CMD(DeviceId(), code::kLevels), kCoalesce);
}

void UnitSession::SendCommand(const LCmd& cmd, bool append) {
    // A tap takes the command in place of the link, so while one is set nothing sent through here
    // reaches the unit.
    if (tap_) {
        tap_(cmd);
        return;
    }
    link_.SendCommand(cmd, append);
}

// ---------------------------------------------------------------------------------------------
// The link's messages

void UnitSession::OnFrameReceived(const Bytes& frame) {
    // If the handler throws, the exception passes through here and FrameHandled is not told for
    // this frame.
    replies_.OnFrameReceived(frame);
    Notify([](SessionObserver& o) { o.FrameHandled(); });
}

void UnitSession::OnLinkError(int code, int info) {
    // The connection manager may close or retry, so it goes first; observers get the error once
    // the stage is up to date.
    connection_->OnLinkError(code, info);
    UpdateStage();
    Notify([&](SessionObserver& o) { o.LinkError(code, info); });
}

void UnitSession::OnHandlerFailed(const std::string& message) {
    Notify([&](SessionObserver& o) { o.HandlerFailed(message); });
}

void UnitSession::OnTrafficLine(const std::string& line) {
    Notify([&](SessionObserver& o) { o.TrafficLine(line); });
}

void UnitSession::CurvesChanged(int ch) {
    Notify([ch](SessionObserver& o) { o.CurvesStale(ch); });
}

// ---------------------------------------------------------------------------------------------
// The reply handler's and the exchanges' host

bool UnitSession::ScanDialogShowing() const {
    return scanForward_->IsShowing();
}
void UnitSession::StartComScanTimer() {
    // No timer is started here: the connection manager is told of the foreign reply and decides
    // what follows.
    connection_->ForeignReplyDuringScan();
}
void UnitSession::RequestIdentity() {
    connection_->RequestIdentity();
    // A pending identity is one of the conditions for Connecting, so the request alone can change
    // the stage.
    UpdateStage();
}
void UnitSession::IdentityReceived(const Bytes& payload) {
    // One character per byte, as the unit sends 8-bit text.
    identity_ = QString::fromLatin1(reinterpret_cast<const char*>(payload.data()),
                                    static_cast<qsizetype>(payload.size()));
    // The text is stored before this call, so whatever the connection manager sets off from here
    // already finds the new identity.
    connection_->IdentityReceived(payload);
    UpdateStage();
}

// Ends the read-out as well as setting the link button to enabled and down. The connection manager
// is told before the stage is worked out, and observers get UnitRead last, when the stage is
// current.
void UnitSession::EnableConnectControls() {
    connectionEvents_->SetLinkButtonEnabled(true);
    connectionEvents_->SetLinkButtonDown(true);
    connection_->UnitRead();
    UpdateStage();
    Notify([](SessionObserver& o) { o.UnitRead(); });
}

void UnitSession::SetProgressStatus(std::string_view key) {
    Notify([key](SessionObserver& o) { o.SetProgressStatus(key); });
}
void UnitSession::SetProgressPosition(int position) {
    // Each position carries the last maximum along, so the maximum has to be set first: after
    // SetProgressMaximum(200), position 50 reaches observers as 50 of 200.
    Notify([&](SessionObserver& o) { o.SetProgressPosition(position, progressMax_); });
}
void UnitSession::SetProgressMaximum(int maximum) {
    progressMax_ = maximum;
    Notify([maximum](SessionObserver& o) { o.SetProgressMaximum(maximum); });
}
void UnitSession::ShowProgressLater() {
    Notify([](SessionObserver& o) { o.ShowProgressLater(); });
}
void UnitSession::ShowProgress(bool modal) {
    Notify([modal](SessionObserver& o) { o.ShowProgress(modal); });
}
void UnitSession::CloseProgress() {
    Notify([](SessionObserver& o) { o.CloseProgress(); });
}
void UnitSession::RefreshScreen() {
    // Also used when nothing was read from the unit, as after a copy made only in the model; to
    // observers it means that every control should show the model again.
    Notify([](SessionObserver& o) { o.ProgramRead(); });
}
void UnitSession::RestartLevelPolling() {
    Notify([](SessionObserver& o) { o.RestartLevelPolling(); });
}
void UnitSession::StopLevelPolling() {
    Notify([](SessionObserver& o) { o.StopLevelPolling(); });
}
void UnitSession::ShowLevels(const Bytes& payload) {
    Notify([&](SessionObserver& o) { o.Levels(payload); });
}
void UnitSession::PresetNamesChanged() {
    Notify([](SessionObserver& o) { o.PresetNamesChanged(); });
}
void UnitSession::ShowCurrentPreset() {
    Notify([](SessionObserver& o) { o.ShowCurrentPreset(); });
}
void UnitSession::ShowInformationKey(std::string_view key) {
    Notify([key](SessionObserver& o) { o.ShowInformationKey(key); });
}
void UnitSession::SetMainWindowEnabled(bool enabled) {
    // The flag serves for both arguments: enabling the window also brings it to the front,
    // disabling it does not.
    Notify([enabled](SessionObserver& o) { o.SetMainWindowEnabled(enabled, enabled); });
}
void UnitSession::SaveUploadLater() {
    // Nothing is saved or put off here: observers are told at once that the upload has ended, and
    // fetch the file from the session themselves.
    Notify([](SessionObserver& o) { o.UploadDone(); });
}
// The unit restarts after a download; the link closes behind it a little later.
void UnitSession::CloseLinkLater() {
    // Observers are told while the link is still open; the timer disconnects after
    // kAfterDownloadDelayMs. Another call before then starts the delay afresh.
    tmCloseLink_.start();
    Notify([](SessionObserver& o) { o.DownloadDone(); });
}

}  // namespace tessaly
