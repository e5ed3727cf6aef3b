#pragma once
// What a unit's session tells the parts of the editor that show it: the window, the command-line
// tool, the tests. Every call comes on the thread the session lives on, from inside the session's
// own handling (a reply, a timer, a verb); each has a default that ignores it, so an observer
// takes only what it shows. An observer may throw from Levels (a short payload): the handling of
// that reply ends there and the session reports the failure.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/connection_manager.h"
#include "link/frame.h"
#include "link/ipv4.h"

namespace tessaly {

// How far the editor has come with the unit.
enum class SessionStage {
    Offline,     // no unit, or the link was closed
    Connecting,  // a link is open and the unit is asked who it is
    Locked,      // the unit's panel is locked: nothing is read before the password
    Reading,     // the unit's program is being read
    Ready,       // the program has been read: edits reach the unit
};

class SessionObserver {
  public:
    virtual ~SessionObserver() = default;

    virtual void StageChanged(SessionStage stage) { (void)stage; }

    // The connect controls, as the search for a unit and its handshake move them.
    virtual void SetLinkButtonEnabled(bool enabled) { (void)enabled; }
    virtual void SetLinkButtonDown(bool down) { (void)down; }
    virtual void SetLinkButtonText(const QString& text) { (void)text; }
    virtual void SetConnectMenuText(const QString& text) { (void)text; }
    virtual void SetShowIpText(const QString& text) { (void)text; }  // where the unit is, or why not
    virtual void ResetWindowCaption() {}
    virtual void SetAddressListEnabled(bool enabled) { (void)enabled; }
    // The units that answered discovery, in list order, the first one selected.
    virtual void ShowAddresses(const std::vector<Ipv4>& entries) { (void)entries; }
    virtual void UnitAddressChanged(const Ipv4& address) { (void)address; }
    virtual void DeviceIdChanged(int id) { (void)id; }
    // While off, the user cannot reach the editor's window; `activate` brings it to the front.
    virtual void SetMainWindowEnabled(bool enabled, bool activate) { (void)enabled, (void)activate; }
    virtual void ShowUnitStage(UnitStage stage) { (void)stage; }
    // A message for the user, already in the current language; returns when it has been read.
    virtual void ShowInformation(const QString& text) { (void)text; }
    // A message by its key in the language tables.
    virtual void ShowInformationKey(std::string_view key) { (void)key; }
    // The unit answered but is not one the editor works with (its key says why).
    virtual void UnitRefused(std::string_view key, const QString& identity) { (void)key, (void)identity; }
    // A link error from the engine in use (code 0: the unit did not answer in time).
    virtual void LinkError(int code, int info) { (void)code, (void)info; }
    // The USB unit in use was unplugged.
    virtual void UsbDeviceRemoved() {}

    // The unit's program has been read (connection, recall, factory default, a copy confirmed):
    // every control shows the model again.
    virtual void ProgramRead() {}
    // The read-out that makes the unit editable has ended.
    virtual void UnitRead() {}
    // An output's response curves no longer match the model.
    virtual void CurvesStale(int ch) { (void)ch; }
    // The preset names (ReplyHandler::presetNames) or the current preset changed.
    virtual void PresetNamesChanged() {}
    virtual void ShowCurrentPreset() {}
    // A frame from the unit has been handled.
    virtual void FrameHandled() {}

    // Level meters: the poll stops (and the meters clear) or starts again; a level reply.
    virtual void StopLevelPolling() {}
    virtual void RestartLevelPolling() {}
    virtual void Levels(const Bytes& payload) { (void)payload; }

    // The progress window of a transfer. The status is a language key, empty for none.
    virtual void SetProgressStatus(std::string_view key) { (void)key; }
    // Maximum 0: the window shows that something is going on, not how far.
    virtual void SetProgressMaximum(int maximum) { (void)maximum; }
    virtual void SetProgressPosition(int position, int maximum) { (void)position, (void)maximum; }
    virtual void ShowProgressLater() {}
    virtual void ShowProgress(bool modal) { (void)modal; }
    virtual void CloseProgress() {}
    // A whole-unit upload has ended: its file is UnitSession::UploadedUnitFile().
    virtual void UploadDone() {}
    // A whole-unit download has been written; the link closes shortly.
    virtual void DownloadDone() {}

    // The unit's panel is locked: a password is wanted (UnitSession::Unlock or CancelUnlock).
    virtual void UnlockWanted() {}
    // The unit refused the password; another may be given.
    virtual void UnlockRefused() {}
    // No verdict came in time; the unlock is cancelled right after this returns.
    virtual void UnlockTimedOut() {}
    // The password was taken: the unit's program is being read.
    virtual void Unlocked() {}

    // The handling of a reply threw; the link goes on.
    virtual void HandlerFailed(const std::string& message) { (void)message; }
    // A line of the traffic log: every frame written, received or dropped.
    virtual void TrafficLine(const std::string& line) { (void)line; }
};

}  // namespace tessaly
