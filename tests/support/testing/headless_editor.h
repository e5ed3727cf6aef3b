#pragma once
// The editor without windows: the link session with its engines, the model and the reply handler,
// wired as the main window wires them, with what the window would show written to a log. Frames
// take the whole real road: engine, worker, owner channel, reply handler.

#include <QObject>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_owner.h"
#include "link/link_session.h"
#include "model/model_host.h"
#include "model/reply_handler.h"
#include "model/unit_control.h"

namespace tessaly::test {

class HeadlessEditor : public QObject, public LinkOwner, public ModelHost, public ReplyHost {
  public:
    // LinkOwner
    void OnFrameReceived(const Bytes& frame) override;
    void OnLinkError(int code, int info) override;
    void OnHandlerFailed(const std::string& message) override;

    // ModelHost
    bool UpdatingScreen() const override { return false; }
    std::uint8_t DeviceId() const override { return session.DeviceId(); }
    void SendCommand(const LCmd& cmd, bool append) override { session.SendCommand(cmd, append); }
    void CurvesChanged(int) override {}

    // ReplyHost
    ActiveLink CurrentLink() const override { return ActiveLinkOf(session.Engine()); }
    void SetDeviceId(int id) override { session.SetDeviceId(id); }
    void SetLinkTimeout(int ms) override;
    bool ScanDialogShowing() const override { return false; }
    void StartComScanTimer() override { Log("foreign reply"); }
    void RequestIdentity() override { Log("hello"); }
    void IdentityReceived(const Bytes& p) override;
    void EnableConnectControls() override;
    void SetProgressStatus(std::string_view) override {}
    void SetProgressPosition(int) override {}
    void SetProgressMaximum(int v) override { progressMax = v; }
    int ProgressMaximum() const override { return progressMax; }
    void ShowProgressLater() override {}
    void CloseProgress() override { Log("close"); }
    void RefreshScreen() override {}
    void RestartLevelPolling() override {}
    void ShowLevels(const Bytes&) override;
    void PresetNamesChanged() override {}
    void StartUnlockTimer() override { Log("unlock timer"); }
    void UnlockResult(std::uint8_t r) override;
    void UploadNextSlot() override { Log("upload next"); }
    void DownloadBlockWritten(int block) override;
    void SendNextStoredPreset() override { Log("next preset"); }

    void Log(std::string line);

    LinkSession session{this, this};
    LUnitControl model{this};
    ReplyHandler replies{model, *this, *this};

    std::function<void()> onReadOut;
    bool throwOnLevels = false;
    bool keepTimeout = false;  // a soak keeps its short reply time-out through every exchange
    bool logging = true;
    int progressMax = 0;
    int framesHandled = 0;
    int readOuts = 0;
    int levels = 0;
    std::vector<std::pair<int, int>> errors;
    std::vector<std::string> failures;
    std::vector<std::string> log;
};

}  // namespace tessaly::test
