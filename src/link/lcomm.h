#pragma once
// The serial link: LComm opens a tty and runs the link worker on it; LCommProc is the engine the
// main window talks to (queue, merge, poll). Both are created and used on the owner's thread only:
// the engine's replies are handed over by an object that lives there.
//
// The port is driven with termios and poll() rather than QSerialPort: the worker has to wait on
// the port, a wake-up from the owner's thread and a reply deadline at once, which is one poll()
// call here, whereas QSerialPort needs an event loop in the worker and cannot be woken from another
// thread without posting into it. Port listing still uses QSerialPortInfo (port_list.h).

#include <QObject>
#include <memory>
#include <string>

#include "link/link_owner.h"
#include "link/link_worker.h"

namespace tessaly {

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, OnePointFive, Two };

inline constexpr int kMinBaud = 1200;
inline constexpr int kMaxBaud = 128000;
inline constexpr int kUnitBaud = 115200;
inline constexpr int kUnitByteSize = 8;

// Opens `port` (a device path, or a name under /dev such as ttyUSB0) exclusively, in raw mode with
// the given line settings, and purges it. Null when the port is missing, in use, or refuses the
// settings (a rate the tty has no setting for, 1.5 stop bits).
std::unique_ptr<LinkDevice> OpenTty(const std::string& port, int baud, int byteSize, Parity parity,
                                    StopBits stopBits);

class LComm {
  public:
    LComm(const LComm&) = delete;
    LComm& operator=(const LComm&) = delete;
    virtual ~LComm();

    // False without touching the system when the rate lies outside kMinBaud..kMaxBaud, the byte
    // size outside 5..8, or the driver is already open or was closed before.
    virtual bool Open(const std::string& port, int baud, int byteSize, Parity parity, StopBits stopBits);
    virtual void Close();
    bool IsOpen() const { return worker_->IsOpen(); }

    void SetTimeout(int ms) { worker_->Core().SetTimeout(ms); }
    int TimeoutMs() const { return worker_->Core().TimeoutMs(); }
    void SetRetryLimit(int n) { worker_->Core().SetRetryLimit(n); }
    int RetryLimit() const { return worker_->Core().RetryLimit(); }
    // Retransmissions of an unanswered frame that do not count against the retry limit.
    void SetExtraResends(int n) { worker_->Core().SetExtraResends(n); }

  protected:
    LComm(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId);

    std::shared_ptr<LinkWorker> worker_;

  private:
    bool used_ = false;  // a closed engine is never opened again
};

class LCommProc : public LComm {
  public:
    LCommProc(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId);
    ~LCommProc() override;

    // The one way frames reach the unit. False when refused (not open, not a frame, too long).
    bool Enqueue(Bytes frame, bool append) { return worker_->Core().Enqueue(std::move(frame), append); }
    bool WriteFrame(Bytes frame) { return Enqueue(std::move(frame), false); }
    void SetPollSuspended(bool on) { worker_->Core().SetPollSuspended(on); }
    void SetDeviceId(std::uint8_t id) { worker_->Core().SetDeviceId(id); }
    std::uint8_t DeviceId() const { return worker_->Core().DeviceId(); }
    void SetTrafficLog(bool on) { worker_->Core().SetTrafficLog(on); }
    bool Busy() const { return worker_->Core().Busy(); }
};

}  // namespace tessaly
