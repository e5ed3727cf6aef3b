#include "link/hid_hidapi.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcHid, "tessaly.hid")

namespace tessaly {

namespace {

constexpr int kReadWaitMs = 100;
constexpr std::size_t kInputReportMax = 1024;
// hidraw does not pad a short write; a device whose descriptor cannot be read gets full-speed
// interrupt reports: 64 data bytes and the report ID.
constexpr int kFallbackReportLength = 65;

QString WideText(const wchar_t* text) {
    return text ? QString::fromWCharArray(text) : QStringLiteral("unknown error");
}

// The report descriptor the kernel keeps for /dev/hidrawN.
int ReportLengthFromSysfs(const std::string& path) {
    const QString node = QFileInfo(QString::fromStdString(path)).fileName();
    QFile f(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node));
    if (!f.open(QIODevice::ReadOnly)) return kFallbackReportLength;
    const QByteArray d = f.readAll();
    const int n = OutputReportLengthOf(
        {reinterpret_cast<const std::uint8_t*>(d.constData()), static_cast<std::size_t>(d.size())});
    return n > 0 ? n : kFallbackReportLength;
}

// hidapi's handle of one hidraw node. hidapi offers no descriptor to wait on, so the node is opened
// a second time, for reading only: the kernel gives every open descriptor of a node its own copy
// of each input report, and this one only says that the handle has input (or that the node is
// gone). Its copies are thrown away; the reports are read through hidapi.
class HidapiHandle final : public HidHandle {
  public:
    HidapiHandle(hid_device* handle, int doorbell) : handle_(handle), doorbell_(doorbell) {}
    ~HidapiHandle() override { Close(); }

    bool WaitInput(int ms) override {
        pollfd fd{doorbell_, POLLIN, 0};
        if (::poll(&fd, 1, ms) <= 0) return false;
        // Emptied before the handle is read: a report that comes after the read found none rings
        // again.
        std::uint8_t copy[kInputReportMax];
        while (::read(doorbell_, copy, sizeof copy) > 0) {
        }
        return true;
    }
    int Read(std::span<std::uint8_t> buf) override {
        return handle_ ? hid_read_timeout(handle_, buf.data(), buf.size(), 0) : -1;
    }
    bool Write(std::span<const std::uint8_t> report) override {
        return handle_ && hid_write(handle_, report.data(), report.size()) == static_cast<int>(report.size());
    }
    std::string Error() override { return WideText(handle_ ? hid_error(handle_) : nullptr).toStdString(); }
    void Close() override {
        if (handle_) hid_close(handle_);
        handle_ = nullptr;
        if (doorbell_ >= 0) ::close(doorbell_);
        doorbell_ = -1;
    }

  private:
    hid_device* handle_;
    int doorbell_;
};

class HidapiDevice final : public HidDevice {
  public:
    HidapiDevice(HidDeviceInfo info, std::unique_ptr<HidHandle> handle, int reportLength)
        : info_(std::move(info)), handle_(std::move(handle)), reportLength_(reportLength) {}
    ~HidapiDevice() override { Close(); }

    const HidDeviceInfo& Info() const override { return info_; }
    int OutputReportLength() const override { return reportLength_; }
    bool WriteReport(std::span<const std::uint8_t> report) override {
        std::lock_guard lock(mutex_);
        return !closed_ && handle_->Write(report);
    }

    // Reads on its own thread into `sink` until Close.
    void StartReading(HidReportSink& sink) {
        reader_ = std::thread([this, &sink] { Read(sink); });
    }

    void Close() {
        stop_.store(true);
        if (reader_.joinable()) reader_.join();
        std::lock_guard lock(mutex_);
        if (!closed_) handle_->Close();
        closed_ = true;
    }

  private:
    void Read(HidReportSink& sink) {
        std::vector<std::uint8_t> buf(kInputReportMax);
        bool input = true;  // reports may have come before the first wait
        while (!stop_.load()) {
            if (!input) {
                input = handle_->WaitInput(kReadWaitMs);
                continue;
            }
            int n;
            std::string error;
            {
                std::lock_guard lock(mutex_);
                n = handle_->Read(buf);
                if (n < 0) error = handle_->Error();
            }
            if (n > 0) {
                sink.InputReport(0, std::span(buf.data(), static_cast<std::size_t>(n)));
            } else if (n == 0) {
                input = false;
            } else {
                // A device pulled out fails its read too; that is a removal, which the next
                // enumeration reports, not a read error to show.
                if (QFileInfo::exists(QString::fromStdString(info_.path))) sink.ReadFailed(error);
                return;
            }
        }
    }

    const HidDeviceInfo info_;
    // Every call into the handle, from the reading thread, a writer and the close alike.
    std::mutex mutex_;
    const std::unique_ptr<HidHandle> handle_;
    bool closed_ = false;  // guarded by mutex_
    const int reportLength_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

class HidapiController final : public HidController {
  public:
    explicit HidapiController(QObject* parent) : HidController(parent) {
        known_ = Enumerate();
        rescan_.setInterval(kHidRescanMs);
        connect(&rescan_, &QTimer::timeout, this, &HidapiController::Rescan);
        rescan_.start();
        WatchUdev();
    }
    ~HidapiController() override {
        delete notifier_;
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
        for (auto& [path, device] : reserved_) device->Close();
        hid_exit();
    }

    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> out;
        hid_device_info* list = hid_enumerate(0, 0);
        for (hid_device_info* d = list; d; d = d->next)
            if (d->path)
                out.push_back(
                    {d->path,
                     {d->vendor_id, d->product_id},
                     d->serial_number ? QString::fromWCharArray(d->serial_number).toStdString() : ""});
        hid_free_enumeration(list);
        last_ = out;
        return out;
    }

    std::shared_ptr<HidDevice> Reserve(int index, HidReportSink& sink) override {
        if (index < 0 || index >= static_cast<int>(last_.size())) return nullptr;
        const HidDeviceInfo info = last_[index];
        if (reserved_.count(info.path)) return nullptr;
        hid_device* handle = hid_open_path(info.path.c_str());
        if (!handle) return nullptr;
        const int doorbell = ::open(info.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (doorbell < 0) {
            hid_close(handle);
            return nullptr;
        }
        auto device = std::make_shared<HidapiDevice>(info, std::make_unique<HidapiHandle>(handle, doorbell),
                                                     ReportLengthFromSysfs(info.path));
        device->StartReading(sink);
        reserved_[info.path] = device;
        return device;
    }

    void Release(const std::shared_ptr<HidDevice>& device) override {
        if (!device) return;
        const auto it = reserved_.find(device->Info().path);
        if (it == reserved_.end()) return;
        it->second->Close();
        reserved_.erase(it);
    }

  private:
    // Device events from udev make arrival and removal show at once; without a udev daemon none
    // come, and the periodic enumeration alone finds them.
    void WatchUdev() {
        udev_ = udev_new();
        if (!udev_) return;
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) != 0 ||
            udev_monitor_enable_receiving(monitor_) != 0) {
            qCInfo(lcHid) << "no udev device events; enumerating every" << kHidRescanMs << "ms";
            return;
        }
        notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            while (udev_device* d = udev_monitor_receive_device(monitor_)) udev_device_unref(d);
            Rescan();
        });
    }

    void Rescan() {
        const std::vector<HidDeviceInfo> before = known_;
        known_ = Enumerate();
        auto has = [](const std::vector<HidDeviceInfo>& list, const std::string& path) {
            return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.path == path; });
        };
        bool changed = before.size() != known_.size();
        for (const HidDeviceInfo& d : before) {
            if (has(known_, d.path)) continue;
            changed = true;
            emit deviceUnplug(QString::fromStdString(d.path), d.id.vendorId, d.id.productId);
        }
        for (const HidDeviceInfo& d : known_) changed = changed || !has(before, d.path);
        if (changed) emit deviceChange();
    }

    QTimer rescan_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<HidDeviceInfo> last_;   // the list Reserve indexes
    std::vector<HidDeviceInfo> known_;  // the present devices at the last rescan
    std::map<std::string, std::shared_ptr<HidapiDevice>> reserved_;
};

}  // namespace

int OutputReportLengthOf(std::span<const std::uint8_t> d) {
    std::uint32_t reportSize = 0, reportCount = 0, reportId = 0;
    std::map<std::uint32_t, std::uint32_t> bits;  // report ID -> output bits
    std::size_t i = 0;
    while (i < d.size()) {
        const std::uint8_t prefix = d[i];
        if (prefix == 0xFE) {  // long item: size in the next byte
            if (i + 1 >= d.size()) break;
            i += 3 + d[i + 1];
            continue;
        }
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > d.size()) break;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < size; ++k) value |= std::uint32_t{d[i + 1 + k]} << (8 * k);
        const int type = (prefix >> 2) & 3, tag = prefix >> 4;
        if (type == 1 && tag == 7) reportSize = value;
        if (type == 1 && tag == 9) reportCount = value;
        if (type == 1 && tag == 8) reportId = value;
        if (type == 0 && tag == 9) bits[reportId] += reportSize * reportCount;
        i += 1 + size;
    }
    int longest = 0;
    for (const auto& [id, n] : bits) longest = std::max(longest, static_cast<int>(1 + (n + 7) / 8));
    return longest;
}

std::shared_ptr<HidDevice> StartHidapiDevice(HidDeviceInfo info, std::unique_ptr<HidHandle> handle,
                                             int reportLength, HidReportSink& sink) {
    auto device = std::make_shared<HidapiDevice>(std::move(info), std::move(handle), reportLength);
    device->StartReading(sink);
    return device;
}

std::unique_ptr<HidController> MakeHidapiController(QObject* parent) {
    if (hid_init() != 0) {
        qCWarning(lcHid) << "hidapi does not start:" << WideText(hid_error(nullptr));
        return nullptr;
    }
    return std::make_unique<HidapiController>(parent);
}

}  // namespace tessaly
