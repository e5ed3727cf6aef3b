/*
 * Gives a test both ends of the conversation: the handler's requests turn into text in log, while
 * its queries are answered from plain public fields a test can set beforehand. Commands are kept
 * twice, as a short line in log among the other requests and in full in sent. Two requests also
 * change later answers: SetDeviceId can change what DeviceId returns, and SetProgressMaximum what
 * ProgressMaximum returns. Nothing is cleared between steps, so log and sent grow for the life of
 * the object.
 */
#pragma once
// A main window stand-in for the reply handler: it keeps every sent command and writes each
// request to the screen into one ordered log, so tests compare whole sequences.

#include <string>
#include <string_view>
#include <vector>

#include "model/model_host.h"
#include "model/reply_handler.h"
#include "protocol/codes.h"

namespace tessaly::reply_test {

inline constexpr std::uint8_t kUnitId = 9;
inline constexpr bool kA = true;   // append
inline constexpr bool kC = false;  // coalescing

struct Sent {
    std::uint8_t id;
    std::uint8_t code;
    Bytes data;
    bool append;
    Bytes frame;
};

// The log line of a command: "41 [29] a", "18 [] c".
inline std::string Tx(int code, const Bytes& data = {}, bool append = kA) {
    std::string s = std::to_string(code) + " [";
    for (std::size_t i = 0; i < data.size(); ++i) s += (i ? " " : "") + std::to_string(data[i]);
    return s + "] " + (append ? "a" : "c");
}

class FakeReplyHost : public ModelHost, public ReplyHost {
  public:
    // ModelHost
    bool UpdatingScreen() const override { return updating; }
    std::uint8_t DeviceId() const override { return id; }
    void SendCommand(const LCmd& cmd, bool append) override {
        // The frame is built at the moment of the call, so it shows the command as it was handed
        // over.
        sent.push_back({cmd.GetId(), cmd.GetCmd(), cmd.GetData(), append, BuildFrame(cmd)});
        // The line leaves out the device id, so a command sent to the wrong unit shows only in
        // sent.
        log.push_back(Tx(cmd.GetCmd(), cmd.GetData(), append));
    }
    // Leaves no line, so comparing log can't tell whether it was called.
    void CurvesChanged(int) override {}
    bool updating = false;  // the screen-update guard

    // ReplyHost
    ActiveLink CurrentLink() const override { return link; }
    void SetDeviceId(int v) override {
        // Logged before the range check: 251 leaves the line "id 251", yet DeviceId keeps its old
        // value.
        log.push_back("id " + std::to_string(v));
        if (v >= 1 && v <= 250) id = static_cast<std::uint8_t>(v);
    }
    void SetLinkTimeout(int ms) override { log.push_back("timeout " + std::to_string(ms)); }
    bool ScanDialogShowing() const override { return scanShowing; }
    void StartComScanTimer() override { log.push_back("comscan"); }
    void RequestIdentity() override { log.push_back("identity?"); }
    void IdentityReceived(const Bytes& p) override {
        log.push_back("identity " + std::string(p.begin(), p.end()));
    }
    void EnableConnectControls() override { log.push_back("online"); }
    void SetProgressStatus(std::string_view key) override { log.push_back("status " + std::string(key)); }
    void SetProgressPosition(int v) override { log.push_back("pos " + std::to_string(v)); }
    void SetProgressMaximum(int v) override {
        progressMax = v;
        log.push_back("max " + std::to_string(v));
    }
    int ProgressMaximum() const override { return progressMax; }
    void ShowProgressLater() override { log.push_back("show later"); }
    void CloseProgress() override { log.push_back("close"); }
    void RefreshScreen() override { log.push_back("refresh"); }
    void RestartLevelPolling() override { log.push_back("poll"); }
    // Only the byte count is logged; two level replies of equal length look the same.
    void ShowLevels(const Bytes& p) override { log.push_back("levels " + std::to_string(p.size())); }
    void PresetNamesChanged() override { log.push_back("names"); }
    void StartUnlockTimer() override { log.push_back("unlock timer"); }
    void UnlockResult(std::uint8_t r) override { log.push_back("unlock " + std::to_string(r)); }
    void UploadNextSlot() override { log.push_back("upload next"); }
    void DownloadBlockWritten(int block) override { log.push_back("written " + std::to_string(block)); }
    void SendNextStoredPreset() override { log.push_back("next preset"); }

    std::uint8_t id = kUnitId;
    ActiveLink link = ActiveLink::Serial;
    bool scanShowing = false;
    int progressMax = 0;
    std::vector<Sent> sent;
    std::vector<std::string> log;
};

}  // namespace tessaly::reply_test
