#pragma once
// The editor without windows: one UnitSession with its link, model, reply handler and exchanges,
// and what the window would be told kept in counters and a log. Frames take the whole real road:
// engine, worker, owner channel, session, reply handler. A test may open the session's engine
// itself (`session`) and start an exchange by sending its first command, as the editor does.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_observer.h"
#include "session/unit_session.h"

namespace tessaly::test {

class HeadlessEditor : public SessionObserver {
  public:
    HeadlessEditor() { unitSession.AddObserver(this); }
    ~HeadlessEditor() override { unitSession.RemoveObserver(this); }
    HeadlessEditor(const HeadlessEditor&) = delete;
    HeadlessEditor& operator=(const HeadlessEditor&) = delete;

    // SessionObserver
    void FrameHandled() override { ++framesHandled; }
    void LinkError(int code, int info) override {
        errors.emplace_back(code, info);
        Log("link error " + std::to_string(code));
    }
    // A handler that threw has still had its frame.
    void HandlerFailed(const std::string& message) override {
        ++framesHandled;
        failures.push_back(message);
        Log("failed");
    }
    void UnitRefused(std::string_view, const QString& identity) override {
        Log("refused " + identity.toStdString());
    }
    void UnitRead() override {
        ++readOuts;
        Log("online");
        if (onReadOut) onReadOut();
    }
    void CloseProgress() override { Log("close"); }
    void Levels(const Bytes&) override {
        ++levels;
        if (throwOnLevels) throw std::out_of_range("level meters failed");
    }
    void UnlockWanted() override { Log("unlock wanted"); }
    void UnlockRefused() override { Log("unlock refused"); }
    void Unlocked() override { Log("unlocked"); }
    void UploadDone() override { Log("uploaded"); }
    void DownloadDone() override { Log("downloaded"); }

    // What the editor sends, as the window's controls send it.
    void SendCommand(const LCmd& cmd, bool append) { unitSession.SendCommand(cmd, append); }
    std::uint8_t DeviceId() const { return unitSession.DeviceId(); }

    void Log(std::string line) {
        if (logging) log.push_back(std::move(line));
    }

  private:
    // The session, but with the reply time-out its exchanges set left out while keepTimeout is on.
    class Session final : public UnitSession {
      public:
        explicit Session(const bool& keep) : keep_(keep) {}
        void SetLinkTimeout(int ms) override {
            if (!keep_) UnitSession::SetLinkTimeout(ms);
        }

      private:
        const bool& keep_;
    };

  public:
    bool keepTimeout = false;  // a soak keeps its short reply time-out through every exchange
    Session unitSession{keepTimeout};
    LinkSession& session = unitSession.Link();
    LUnitControl& model = unitSession.Model();
    ReplyHandler& replies = unitSession.Replies();
    UnitExchanges& exchanges = unitSession.Exchanges();

    std::function<void()> onReadOut;
    bool throwOnLevels = false;
    bool logging = true;
    int framesHandled = 0;
    int readOuts = 0;
    int levels = 0;
    std::vector<std::pair<int, int>> errors;
    std::vector<std::string> failures;
    std::vector<std::string> log;
};

}  // namespace tessaly::test
