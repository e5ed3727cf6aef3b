#pragma once
// The serial link: its driver `LComm` (in lcomm.cpp, made by OpenTty) is a tty in raw mode, which
// the link worker reads and writes; LCommProc is the engine the main window talks to. The engine is
// created and used on the owner's thread only: its replies are handed over by an object that lives
// there.
//
// The port is driven with termios and poll() rather than QSerialPort: the worker has to wait on
// the port, a wake-up from the owner's thread and a reply deadline at once, which is one poll()
// call here, whereas QSerialPort needs an event loop in the worker and cannot be woken from another
// thread without posting into it. Port listing still uses QSerialPortInfo (port_list.h).

#include <QObject>
#include <memory>
#include <string>

#include "link/link_engine.h"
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
// The system's reason (an errno value) why the last OpenTty of this thread failed, 0 when it did
// not fail or failed on a setting: ENOENT, EACCES, EBUSY (another program holds the port).
int LastTtyOpenError();

// The serial engine the main window talks to: queue, merge and poll come with WorkerEngine; the
// serial link alone takes extra resends.
class LCommProc final : public WorkerEngine, public SerialResends {
  public:
    LCommProc(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId);
    // False without touching the system when the rate lies outside kMinBaud..kMaxBaud, the byte
    // size outside 5..8, or the engine is already open or was closed before.
    bool Open(const std::string& port, int baud, int byteSize, Parity parity, StopBits stopBits);

    void SetExtraResends(int n) override { SetCoreExtraResends(n); }
    int ExtraResends() const override { return CoreExtraResends(); }
};

}  // namespace tessaly
