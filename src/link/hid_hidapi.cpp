#include "link/hid_hidapi.h"

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "link/owner_queue.h"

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

class HidapiDevice final : public HidDevice {
  public:
    HidapiDevice(HidDeviceInfo info, hid_device* handle, int reportLength)
        : info_(std::move(info)), handle_(handle), reportLength_(reportLength) {}
    ~HidapiDevice() override { Close(); }

    const HidDeviceInfo& Info() const override { return info_; }
    int OutputReportLength() const override { return reportLength_; }
    bool WriteReport(std::span<const std::uint8_t> report) override {
        std::lock_guard lock(mutex_);
        if (!handle_) return false;
        return hid_write(handle_, report.data(), report.size()) == static_cast<int>(report.size());
    }

    // Reads on its own thread; `deliver` runs there and must hand the report on.
    template <class Deliver, class Fail>
    void StartReading(Deliver deliver, Fail fail) {
        reader_ = std::thread([this, deliver, fail] {
            std::vector<std::uint8_t> buf(kInputReportMax);
            while (!stop_.load()) {
                const int n = hid_read_timeout(handle_, buf.data(), buf.size(), kReadWaitMs);
                if (n > 0) deliver(QByteArray(reinterpret_cast<const char*>(buf.data()), n));
                if (n < 0) {
                    // A device pulled out fails its read too; that is a removal, which the next
                    // enumeration reports, not a read error to show.
                    if (QFileInfo::exists(QString::fromStdString(info_.path)))
                        fail(WideText(hid_error(handle_)));
                    return;
                }
            }
        });
    }

    void Close() {
        stop_.store(true);
        if (reader_.joinable()) reader_.join();
        std::lock_guard lock(mutex_);
        if (handle_) hid_close(handle_);
        handle_ = nullptr;
    }

  private:
    const HidDeviceInfo info_;
    std::mutex mutex_;  // a write against the close
    hid_device* handle_;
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

    std::shared_ptr<HidDevice> Reserve(int index) override {
        if (index < 0 || index >= static_cast<int>(last_.size())) return nullptr;
        const HidDeviceInfo info = last_[index];
        if (reserved_.count(info.path)) return nullptr;
        hid_device* handle = hid_open_path(info.path.c_str());
        if (!handle) return nullptr;
        auto device = std::make_shared<HidapiDevice>(info, handle, ReportLengthFromSysfs(info.path));
        const QString path = QString::fromStdString(info.path);
        device->StartReading(
            [this, path](QByteArray data) {
                reports_.Post([this, path, data] { emit deviceData(path, 0, data); });
            },
            [this, path](QString text) {
                reports_.Post([this, path, text] { emit deviceDataError(path, text); });
            });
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
    OwnerQueue reports_{this};  // input reports and read errors from the reader threads, in order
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

std::unique_ptr<HidController> MakeHidapiController(QObject* parent) {
    if (hid_init() != 0) {
        qCWarning(lcHid) << "hidapi does not start:" << WideText(hid_error(nullptr));
        return nullptr;
    }
    return std::make_unique<HidapiController>(parent);
}

}  // namespace tessaly
