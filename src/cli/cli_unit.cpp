#include "cli/cli_unit.h"

#include <QStringList>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/lcomm.h"
#include "link/net_channels.h"
#include "link/net_socket.h"
#include "link/usb_port.h"
#include "model/unit_text.h"

namespace tessaly::cli {

namespace {

constexpr int kQueueCheckMs = 20;
// How long a TCP connection to the unit may take before the link is tried all the same: a refusal
// comes at once, a firewall that drops the attempt says nothing.
constexpr int kTcpCheckMs = 2000;
constexpr int kTcpCheckStepMs = 10;

// Why a serial port could not be opened, from the system's reason.
QString SerialFault(const QString& port, int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return QStringLiteral("cannot open %1: no such serial port").arg(port);
        case EACCES:
        case EPERM:
            return QStringLiteral(
                       "cannot open %1: permission denied; serial ports belong to the dialout group: "
                       "sudo adduser $USER dialout, then log in again")
                .arg(port);
        case EBUSY:
        case EWOULDBLOCK:
            return QStringLiteral("cannot open %1: the port is busy, another program holds it").arg(port);
        case 0:
            return QStringLiteral("cannot open %1").arg(port);
        default:
            return QStringLiteral("cannot open %1: %2").arg(port, QString::fromLocal8Bit(std::strerror(err)));
    }
}
constexpr bool kAppend = true;

}  // namespace

QString PasswordFault(const QString& password) {
    // The panel takes letters as capitals, as the editor's password box turns them.
    const QString upper = password.toUpper();
    if (upper.isEmpty()) return QStringLiteral("the password given is empty");
    if (upper.toUcs4().size() > static_cast<qsizetype>(kPasswordChars))
        return QStringLiteral("the password given is longer than the %1 characters the unit holds")
            .arg(kPasswordChars);
    for (const char32_t c : upper.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (c < 0x20 || c == 0x7F || FromUnitText(ToUnitText(one)) != one)
            return QStringLiteral("the password given holds a character outside the unit's code page");
    }
    return {};
}

CliUnit::CliUnit() {
    // Nothing but the exchanges asked for goes to the unit, and nobody reads a traffic line.
    session_.SetQuiet(true);
    session_.AddObserver(this);
}

CliUnit::~CliUnit() {
    session_.RemoveObserver(this);
    Close();
}

bool CliUnit::Connect(const QString& port, int deviceId, const std::optional<QString>& password) {
    password_ = password;
    session_.SetDeviceId(deviceId);
    if (!session_.ConnectSerial(port)) {
        error_ = SerialFault(port, LastTtyOpenError());
        return false;
    }
    return ReadUnit();
}

bool CliUnit::ConnectNet(const Ipv4& address, int deviceId, const std::optional<QString>& password) {
    password_ = password;
    session_.SetDeviceId(deviceId);
    {
        // A unit always listens on its TCP port: a refusal there means nothing is at the address,
        // which is said now rather than after every retry of the first query.
        TcpClient probe({AddressValue(address), kUnitTcpPort});
        for (int waited = 0; probe.FinishConnect() == TcpClient::State::Connecting && waited < kTcpCheckMs;
             waited += kTcpCheckStepMs)
            QThread::msleep(kTcpCheckStepMs);
        if (probe.GetState() == TcpClient::State::Closed) {
            error_ = QStringLiteral("nothing answers at %1.%2.%3.%4 port %5: the connection was refused")
                         .arg(address[0])
                         .arg(address[1])
                         .arg(address[2])
                         .arg(address[3])
                         .arg(kUnitTcpPort);
            return false;
        }
    }
    if (!session_.ConnectNetwork(address)) {
        error_ = QStringLiteral("cannot start the network link");
        return false;
    }
    return ReadUnit();
}

bool CliUnit::ConnectUsb(std::unique_ptr<HidController> hid, UsbId accepted, const QString& wanted,
                         int deviceId, const std::optional<QString>& password) {
    const QString ids = QString::asprintf("%04X:%04X", accepted.vendorId, accepted.productId);
    std::vector<HidDeviceInfo> devices = hid->Enumerate();
    std::erase_if(devices, [&](const HidDeviceInfo& d) {
        return d.id != accepted ||
               (!wanted.isEmpty() && d.path != wanted.toStdString() && d.serial != wanted.toStdString());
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
    // Only the chosen device is reserved: the others may belong to other programs.
    session_.SetHidController(std::move(hid), accepted, devices.front().path);
    if (!session_.Usb()->HasDevice()) {
        error_ = QStringLiteral("cannot open the unit on USB at %1")
                     .arg(QString::fromStdString(devices.front().path));
        return false;
    }
    password_ = password;
    session_.SetDeviceId(deviceId);
    if (!session_.ConnectUsb()) {
        error_ = QStringLiteral("cannot start the USB link");
        return false;
    }
    return ReadUnit();
}

bool CliUnit::ReadUnit() {
    // The read-out ends with a poll; its answer must not be taken for the first acknowledgement
    // of the command's own exchange, so it is waited for.
    return Run(Waiting::ReadOut, kConnectTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

void CliUnit::Close() {
    session_.CloseLink();
}

LinkStats CliUnit::Stats() const {
    const LinkEngine* engine = session_.Link().Engine();
    return engine ? engine->Stats() : LinkStats{};
}

void CliUnit::StartDryRun() {
    dryRun_ = true;
    session_.SetCommandTap([this](const LCmd& cmd) { dryRunCommands_.push_back(cmd); });
}

// ---------------------------------------------------------------------------------------------
// What the session tells

void CliUnit::StageChanged(SessionStage stage) {
    if (stage != SessionStage::Locked) return;
    wasLocked_ = true;
    if (stopAtLock_) return Finish();
    if ((!password_ || password_->isEmpty()) && askPassword) password_ = askPassword();
    if (interrupted_) return;
    if (!password_ || password_->isEmpty())
        return Fail(
            QStringLiteral("the unit's panel is locked: give its password with --password-file, "
                           "TESSALY_PASSWORD or --password"));
    if (const QString fault = PasswordFault(*password_); !fault.isEmpty()) {
        password_.reset();
        return Fail(fault);
    }
    std::string bytes = ToUnitText(password_->toUpper());
    password_.reset();
    session_.Unlock(bytes);
    std::fill(bytes.begin(), bytes.end(), '\0');
}

void CliUnit::UnitRefused(std::string_view key, const QString& identity) {
    if (key == "SID_INFO_ERROR_UNIT") return Fail(QStringLiteral("not a Tessaly unit: \"%1\"").arg(identity));
    Fail(QStringLiteral("unsupported unit version: \"%1\"").arg(identity));
}

void CliUnit::LinkError(int code, int info) {
    Fail(code == 0 ? QStringLiteral("the unit does not answer")
                   : QStringLiteral("link error %1 (%2)").arg(code).arg(info));
}

void CliUnit::UsbDeviceRemoved() {
    Fail(QStringLiteral("the unit was unplugged"));
}

void CliUnit::ShowInformation(const QString& text) {
    Fail(text);
}

void CliUnit::ShowInformationKey(std::string_view key) {
    if (key == "SID_INFO_NO_SAVE_EXIST") return Fail(QStringLiteral("the unit holds no stored preset"));
    if (key == "SID_INFO_CON_FIRST") return Fail(QStringLiteral("no unit connected"));
    Fail(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
}

void CliUnit::UnlockRefused() {
    Fail(QStringLiteral("the unit refused the password"));
}

void CliUnit::UnlockTimedOut() {
    Fail(QStringLiteral("the unit does not answer"));
}

void CliUnit::HandlerFailed(const std::string& message) {
    Fail(QString::fromStdString(message));
}

void CliUnit::Levels(const Bytes& payload) {
    if (waiting_ != Waiting::Levels) return;
    levels_ = payload;
    Finish();
}

void CliUnit::FrameHandled() {
    if (waiting_ != Waiting::Queue) return;
    // This frame answers the one in flight, whose exchange ends as its delivery returns: with
    // nothing queued behind it, everything sent has been answered. Waiting for the engine to report
    // idle instead would cost a check interval at every wait.
    const LinkEngine* engine = session_.Link().Engine();
    if (!engine || !engine->HasQueued()) Finish();
}

void CliUnit::FinishWhenIdle() {
    const LinkEngine* engine = session_.Link().Engine();
    if (!engine || !engine->Busy()) Finish();
}

void CliUnit::SetProgressPosition(int position, int maximum) {
    if (restoring_) restored_ = position;
    if (onProgress && waiting_ == Waiting::Transfer) onProgress(position, maximum);
}

void CliUnit::CloseProgress() {
    if (waiting_ == Waiting::Store && session_.Replies().pendingStep == PendingStep::None) Finish();
}

// ---------------------------------------------------------------------------------------------
// The verbs

bool CliUnit::Backup(Bytes& file) {
    session_.Upload();
    if (!Run(Waiting::Transfer, kExchangeTimeoutMs)) return false;
    file = session_.UploadedUnitFile();
    return true;
}

bool CliUnit::Restore(const files::UnitFile& file) {
    if (interrupted_) return false;
    restoring_ = true;
    restored_ = 0;
    session_.Download(file);
    // Done once the restart has left; the unit then starts again and the link is closed. An
    // interrupt cuts the download short, which still ends with the restart.
    const bool done = Run(Waiting::Transfer, kExchangeTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
    restoring_ = false;
    return done && !interrupted_;
}

bool CliUnit::WriteProgram(const Bytes& presetFile) {
    if (interrupted_) return false;
    // The program's commands are taken from the model and sent one by one, each answered before
    // the next, so that an interrupt leaves a known number of them in the unit.
    std::vector<LCmd> commands;
    session_.SetCommandTap([&commands](const LCmd& cmd) { commands.push_back(cmd); });
    const bool opened = session_.OpenPresetFile(presetFile);
    session_.SetCommandTap({});
    if (!opened) {
        error_ = QStringLiteral("damaged preset file");
        return false;
    }
    session_.Replies().fileApplyPending = false;
    writing_ = true;
    written_ = 0;
    toWrite_ = static_cast<int>(commands.size());
    for (const LCmd& cmd : commands) {
        if (interrupted_) break;
        session_.SendCommand(cmd, kAppend);
        if (!Run(Waiting::Queue, kExchangeTimeoutMs)) break;
        ++written_;
    }
    writing_ = false;
    return written_ == toWrite_ && error_.isEmpty();
}

void CliUnit::Interrupt() {
    interrupted_ = true;
    if (restoring_ && session_.Exchanges().Downloading())
        return session_.Exchanges().StopDownloadAfterPreset();
    if (restoring_ || writing_) return;  // the step in flight ends by itself
    Fail(QStringLiteral("interrupted"));
}

bool CliUnit::Store(int slotIndex, const PresetNameBytes& name) {
    session_.Store(slotIndex, name);
    return Run(Waiting::Store, kConnectTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

bool CliUnit::Recall(int presetNumber) {
    session_.Recall(presetNumber);
    return Run(Waiting::ReadOut, kConnectTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

bool CliUnit::WaitSent() {
    return Run(Waiting::Queue, kExchangeTimeoutMs);
}

bool CliUnit::ApplyLinks(const LinkLeaders& leaders) {
    if (!session_.ApplyLinks(leaders) || dryRun_) return true;
    return Run(Waiting::ReadOut, kConnectTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

bool CliUnit::ReadLevels(Bytes& payload) {
    session_.RequestLevels();
    if (!Run(Waiting::Levels, kConnectTimeoutMs)) return false;
    payload = levels_;
    return true;
}

bool CliUnit::Pause(int ms) {
    if (!error_.isEmpty()) return false;
    waiting_ = Waiting::Pause;
    ok_ = false;
    QTimer end;
    end.setSingleShot(true);
    connect(&end, &QTimer::timeout, this, &CliUnit::Finish);
    end.start(ms);
    loop_.exec();
    waiting_ = Waiting::Nothing;
    return ok_ && error_.isEmpty();
}

bool CliUnit::FactoryDefault() {
    session_.FactoryDefault();
    return Run(Waiting::ReadOut, kConnectTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

bool CliUnit::CopyChannel(int src, int dst) {
    session_.CopyChannel(src, dst, true);
    return Run(Waiting::ReadOut, kConnectTimeoutMs) && Run(Waiting::Queue, kConnectTimeoutMs);
}

bool CliUnit::Lock(const QString& password) {
    std::string bytes = ToUnitText(password.toUpper());
    session_.Lock(bytes);
    std::fill(bytes.begin(), bytes.end(), '\0');
    return WaitSent();
}

bool CliUnit::SetUnitId(int id) {
    session_.SetUnitId(id);
    return WaitSent();
}

bool CliUnit::SetUnitAddress(const Ipv4& address) {
    session_.SetUnitAddress(address);
    return WaitSent();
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
