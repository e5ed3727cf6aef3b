/*
 * Keeps a record of what a session reports to an editor without windows, so that a test can check
 * it afterwards. Frames are counted and handed to the reply handler. Link errors, handler failures
 * and read-outs go both to their own lists or counters and to the log, while level reports are
 * just counted.
 */
#include "testing/headless_editor.h"

#include <stdexcept>

namespace tessaly::test {

void HeadlessEditor::OnFrameReceived(const Bytes& frame) {
    // Counted before the handler runs, so a frame whose handler throws still counts.
    ++framesHandled;
    replies.OnFrameReceived(frame);
}

void HeadlessEditor::OnLinkError(int code, int info) {
    errors.emplace_back(code, info);
    Log("link error " + std::to_string(code));
}

void HeadlessEditor::OnHandlerFailed(const std::string& message) {
    failures.push_back(message);
    Log("failed");
}

void HeadlessEditor::SetLinkTimeout(int ms) {
    if (!keepTimeout) session.SetLinkTimeout(ms);
}

void HeadlessEditor::IdentityReceived(const Bytes& p) {
    Log("identity " + std::string(p.begin(), p.end()));
}

void HeadlessEditor::EnableConnectControls() {
    ++readOuts;
    Log("online");
    if (onReadOut) onReadOut();
}

void HeadlessEditor::ShowLevels(const Bytes&) {
    ++levels;
    if (throwOnLevels) throw std::out_of_range("level meters failed");
}

void HeadlessEditor::UnlockResult(std::uint8_t r) {
    Log("unlock " + std::to_string(r));
}

void HeadlessEditor::DownloadBlockWritten(int block) {
    Log("written " + std::to_string(block));
}

void HeadlessEditor::Log(std::string line) {
    if (logging) log.push_back(std::move(line));
}

}  // namespace tessaly::test
