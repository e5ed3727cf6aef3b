#include "cli/cli_unit.h"

#include <QStringList>
#include <QTimer>

#include "link/lusb.h"
#include "model/commands.h"
#include "model/unit_text.h"
#include "protocol/codes.h"

namespace tessaly::cli {

namespace {

constexpr bool kAppend = true;
constexpr int kLinkTimeoutMs = 1000;
constexpr int kNetLinkTimeoutMs = 4000;
constexpr int kQueueCheckMs = 20;

}  // namespace

CliUnit::CliUnit() {
    // Nobody reads the traffic lines here; formatting one per frame would only cost time.
    session_.SetTrafficLog(false);
}

CliUnit::~CliUnit() {
    Close();
}

bool CliUnit::Connect(const QString& port, int deviceId, const std::optional<QString>& password) {
    password_ = password;
    session_.SetDeviceId(deviceId);
    if (!session_.OpenSerial(port.toStdString())) {
        error_ = QStringLiteral("cannot open %1").arg(port);
        return false;
    }
    session_.SetLinkTimeout(kLinkTimeoutMs);
    return ReadUnit();
}

bool CliUnit::ConnectNet(const Ipv4& address, int deviceId, const std::optional<QString>& password) {
    password_ = password;
    session_.SetDeviceId(deviceId);
    if (!session_.OpenNetwork()) {
        error_ = QStringLiteral("cannot start the network link");
        return false;
    }
    session_.Net().AimAt(address);
    session_.Net().OpenTcp();
    session_.SetLinkTimeout(kNetLinkTimeoutMs);
    return ReadUnit();
}

bool CliUnit::ConnectUsb(UsbPort& port, const QString& wanted, int deviceId,
                         const std::optional<QString>& password) {
    const UsbId id = port.AcceptedId();
    const QString ids = QString::asprintf("%04X:%04X", id.vendorId, id.productId);
    std::vector<HidDeviceInfo> devices = port.AcceptedDevices();
    if (!wanted.isEmpty())
        std::erase_if(devices, [w = wanted.toStdString()](const HidDeviceInfo& d) {
            return d.path != w && d.serial != w;
        });
    if (devices.empty()) {
        error_ = wanted.isEmpty() ? QStringLiteral("no unit on USB (%1)").arg(ids)
                                  : QStringLiteral("no unit on USB (%1) at \"%2\"").arg(ids, wanted);
        return false;
    }
    if (devices.size() > 1) {
        QStringList found;
        for (const HidDeviceInfo& d : devices)
            found << QString::fromStdString(d.path) +
                         (d.serial.empty() ? QString() : " serial " + QString::fromStdString(d.serial));
        error_ = QStringLiteral("%1 units on USB (%2); choose one with --usb-device: %3")
                     .arg(devices.size())
                     .arg(ids, found.join(", "));
        return false;
    }
    port.SetWanted(devices.front().path);
    port.Enumerate();
    if (!port.HasDevice()) {
        error_ = QStringLiteral("cannot open the unit on USB at %1")
                     .arg(QString::fromStdString(devices.front().path));
        return false;
    }
    connect(&port, &UsbPort::readError, this, &CliUnit::Fail);
    connect(&port, &UsbPort::engineDeviceRemoved, this,
            [this] { Fail(QStringLiteral("the unit was unplugged")); });
    password_ = password;
    session_.SetDeviceId(deviceId);
    session_.SetUsbOpener(
        [&port](QObject* ctx, LinkOwner* owner, std::uint8_t deviceId) -> std::unique_ptr<LinkEngine> {
            auto engine = std::make_unique<LUsbProc>(port, ctx, owner, deviceId);
            if (!engine->Open()) return nullptr;
            return engine;
        });
    if (!session_.OpenUsb()) {
        error_ = QStringLiteral("cannot start the USB link");
        return false;
    }
    session_.SetLinkTimeout(kLinkTimeoutMs);
    return ReadUnit();
}

bool CliUnit::ReadUnit() {
    // Nothing but the exchanges asked for goes to the unit.
    session_.SetPollSuspended(true);
    session_.SetReadOnlyRetries(true);
    SendCommand(CM_MCS_CMD(DeviceId(), code::kHello), kAppend);
    // The read-out ends with a poll; its answer must not be taken for the first acknowledgement
    // of the command's own exchange, so it is waited for.
    return Run(Waiting::ReadOut, kConnectTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

void CliUnit::Close() {
    online_ = false;
    session_.CloseEngine();
}

void CliUnit::RequestIdentity() {
    SendCommand(CM_MCS_CMD(DeviceId(), code::kIdentity), kAppend);
}

void CliUnit::IdentityReceived(const Bytes& payload) {
    identity_ = QString::fromLatin1(reinterpret_cast<const char*>(payload.data()),
                                    static_cast<qsizetype>(payload.size()));
    const auto starts = [this](std::string_view s) {
        return identity_.startsWith(QLatin1String(s.data(), static_cast<qsizetype>(s.size())));
    };
    if (!starts(unit::kProductCode)) return Fail(QStringLiteral("not a Tessaly unit: \"%1\"").arg(identity_));
    if (!starts(unit::kIdentityText))
        return Fail(QStringLiteral("unsupported unit version: \"%1\"").arg(identity_));
    online_ = true;
    SendCommand(CM_MCS_CMD(DeviceId(), code::kLockState), kAppend);
}

void CliUnit::StartUnlockTimer() {
    wasLocked_ = true;
    if (!password_)
        return Fail(QStringLiteral("the unit's panel is locked: give its password with --password"));
    std::string bytes = ToUnitText(password_->toUpper());
    SendCommand(CM_MCS_PASS_SUBMIT(DeviceId(), 0, bytes), kAppend);
    std::fill(bytes.begin(), bytes.end(), '\0');
    password_.reset();
}

void CliUnit::UnlockResult(std::uint8_t result) {
    if (result != 1) return Fail(QStringLiteral("the unit refused the password"));
    SendCommand(CM_MCS_CMD(DeviceId(), code::kSlotTable), kAppend);
}

void CliUnit::OnFrameReceived(const Bytes& frame) {
    replies_.OnFrameReceived(frame);
    if (waiting_ != Waiting::Queue) return;
    // This frame answers the one in flight, whose exchange ends as its delivery returns: with
    // nothing queued behind it, everything sent has been answered. Waiting for the engine to report
    // idle instead would cost a check interval at every wait.
    if (!session_.Engine() || !session_.Engine()->HasQueued()) Finish();
}

void CliUnit::FinishWhenIdle() {
    if (!session_.Engine() || !session_.Engine()->Busy()) Finish();
}

void CliUnit::OnLinkError(int code, int info) {
    Fail(code == 0 ? QStringLiteral("the unit does not answer")
                   : QStringLiteral("link error %1 (%2)").arg(code).arg(info));
}

void CliUnit::OnHandlerFailed(const std::string& message) {
    Fail(QString::fromStdString(message));
}

void CliUnit::SetProgressPosition(int position) {
    if (onProgress && waiting_ == Waiting::Transfer) onProgress(position, progressMax_);
}

void CliUnit::SetProgressMaximum(int maximum) {
    progressMax_ = maximum;
}

void CliUnit::CloseProgress() {
    if (waiting_ == Waiting::Store && replies_.pendingStep == PendingStep::None) Finish();
}

void CliUnit::ShowInformationKey(std::string_view key) {
    if (key == "SID_INFO_NO_SAVE_EXIST") return Fail(QStringLiteral("the unit holds no stored preset"));
    if (key == "SID_INFO_CON_FIRST") return Fail(QStringLiteral("no unit connected"));
    Fail(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
}

bool CliUnit::Backup(Bytes& file) {
    exchanges_.Upload();
    if (!Run(Waiting::Transfer, kExchangeTimeoutMs)) return false;
    file = exchanges_.UploadedUnitFile();
    return true;
}

bool CliUnit::Restore(const files::UnitFile& file) {
    exchanges_.Download(file);
    // Done once the restart has left; the unit then starts again and the link is closed.
    return Run(Waiting::Transfer, kExchangeTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

bool CliUnit::WriteProgram(const Bytes& presetFile) {
    if (!exchanges_.OpenPresetFile(presetFile)) {
        error_ = QStringLiteral("damaged preset file");
        return false;
    }
    replies_.fileApplyPending = false;
    return Run(Waiting::Queue, kExchangeTimeoutMs);
}

bool CliUnit::Store(int slotIndex, const PresetNameBytes& name) {
    exchanges_.StorePreset(slotIndex, name);
    return Run(Waiting::Store, kConnectTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

bool CliUnit::Recall(int presetNumber) {
    exchanges_.RecallPreset(presetNumber);
    return Run(Waiting::ReadOut, kConnectTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

bool CliUnit::WaitSent() {
    return Run(Waiting::Queue, kExchangeTimeoutMs);
}

void CliUnit::SendCommand(const LCmd& cmd, bool append) {
    if (dryRun_) {
        dryRunCommands_.push_back(cmd);
        return;
    }
    session_.SendCommand(cmd, append);
}

bool CliUnit::ApplyLinks(const LinkLeaders& leaders) {
    const bool changed = tessaly::ApplyLinks(model_, leaders, [this](int leader, int follower) {
        if (leader == follower) return;
        CopyIntoLinkGroup(model_, leader, follower);
        SendCommand(CM_MCS_CMD(DeviceId(), code::kCopyChannel, static_cast<std::uint8_t>(leader),
                               static_cast<std::uint8_t>(follower)),
                    kAppend);
    });
    if (!changed) return true;
    // The poll's acknowledgement reads the unit's program again, which confirms the copies.
    replies_.pendingStep = PendingStep::CopySent;
    SendCommand(CM_MCS_CMD(DeviceId(), code::kPoll), kAppend);
    if (dryRun_) return true;
    return Run(Waiting::ReadOut, kConnectTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

bool CliUnit::Run(Waiting what, int timeoutMs) {
    if (!error_.isEmpty()) return false;
    waiting_ = what;
    ok_ = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] { Fail(QStringLiteral("timed out")); });
    deadline.start(timeoutMs);
    QTimer queue;
    if (what == Waiting::Queue) {
        // Everything queued has been sent and answered: looked at after each answer, and now and
        // then for a queue that drained otherwise (a frame the engine refused).
        FinishWhenIdle();
        connect(&queue, &QTimer::timeout, this, &CliUnit::FinishWhenIdle);
        queue.start(kQueueCheckMs);
    }
    if (!ok_ && error_.isEmpty()) loop_.exec();
    waiting_ = Waiting::Nothing;
    return ok_ && error_.isEmpty();
}

void CliUnit::Finish() {
    if (waiting_ == Waiting::Nothing) return;
    ok_ = true;
    loop_.quit();
}

void CliUnit::Fail(const QString& message) {
    if (error_.isEmpty()) error_ = message;
    ok_ = false;
    loop_.quit();
}

}  // namespace tessaly::cli
