#include "link/link_worker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tessaly {

namespace {
std::atomic<std::uint64_t> nextEngineId{1};
// The worker whose thread this is, so that it never tries to take its own turn.
thread_local const LinkWorker* runningWorker = nullptr;
}  // namespace

std::size_t LinkDevice::Waits(std::span<Wait> waits) {
    const int fd = InputFd();
    if (fd < 0 || waits.empty()) return 0;
    waits[0] = {.fd = fd, .write = WritePending()};
    return 1;
}

LinkDevice::ReadStatus LinkDevice::Ready(std::span<const Wait> waits, Bytes& out) {
    if (waits.empty()) return ReadStatus::Ok;
    const Wait& w = waits.front();
    if (w.writable) ContinueWrite();
    if (!w.readable && !w.failed) return ReadStatus::Ok;
    const bool gone = ReadAvailable(out) == ReadStatus::Gone;
    return gone || w.failed ? ReadStatus::Gone : ReadStatus::Ok;
}

LinkWorker::LinkWorker(LinkKind kind, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId)
    : engineId_(nextEngineId.fetch_add(1)),
      channel_(ownerContext, owner, engineId_),
      core_(kind, clock_, *this, deviceId),
      wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LinkWorker::~LinkWorker() {
    if (thread_.joinable()) thread_.detach();  // never closed, released last by the thread itself
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool LinkWorker::Start(std::unique_ptr<LinkDevice> device) {
    if (started_ || wakeFd_ < 0 || !device) return false;
    device_ = std::move(device);
    device_->Started(*this);
    core_.Open();
    try {
        // The thread shares ownership so that nothing it touches is freed under it.
        thread_ = std::thread([self = shared_from_this()] { self->Run(); });
    } catch (const std::system_error&) {
        core_.Close();
        return false;
    }
    started_ = true;
    return true;
}

void LinkWorker::Close(std::chrono::milliseconds wait) {
    core_.Close();
    channel_.Shutdown();
    if (!started_ || !thread_.joinable()) return;
    stop_.store(true);
    WakeWorker();
    bool ended;
    {
        std::unique_lock lock(endMutex_);
        ended = endChanged_.wait_for(lock, wait, [this] { return ended_; });
    }
    if (ended) {
        thread_.join();
        device_->Purge();
        device_.reset();  // closes the port now, so it can be opened again at once
    } else {
        thread_.detach();
        channel_.PostFinalError(kLinkWorkerStuck, 0);
    }
}

void LinkWorker::PlanWait() {
    wakeAt_ = core_.NextWakeAt();
    waits_.fill({});
    waitCount_ = std::min(device_->Waits(waits_), waits_.size());
}

void LinkWorker::Run() {
    runningWorker = this;
    std::unique_lock turn(turn_);
    core_.StartWorker();
    Bytes received;
    received.reserve(512);
    std::array<pollfd, 1 + LinkDevice::kMaxWaits> fds;
    while (!stop_.load()) {
        if (!handedOver_) PlanWait();
        const auto left = wakeAt_ - clock_.Now();
        // Round up: waking a little early only costs another pass, waking in a loop costs a core.
        const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const int timeoutMs = static_cast<int>(std::clamp<long long>(leftMs, 0, 60'000));
        const std::size_t n = waitCount_;
        fds[0] = {wakeFd_, POLLIN, 0};
        for (std::size_t i = 0; i < n; ++i)
            fds[i + 1] = {waits_[i].fd, static_cast<short>(POLLIN | (waits_[i].write ? POLLOUT : 0)), 0};
        turn.unlock();
        const int r = ::poll(fds.data(), static_cast<nfds_t>(n + 1), timeoutMs);
        turn.lock();
        if (handedOver_) FinishHandOver(turn);
        if (r < 0) {
            if (errno == EINTR) continue;
            core_.LinkFailed(kLinkWaitFailed);
            break;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            while (::read(wakeFd_, &count, sizeof count) > 0) {
            }
        }
        if (stop_.load()) break;
        for (std::size_t i = 0; i < n; ++i) {
            waits_[i].readable = fds[i + 1].revents & POLLIN;
            waits_[i].writable = fds[i + 1].revents & POLLOUT;
            waits_[i].failed = fds[i + 1].revents & (POLLERR | POLLHUP | POLLNVAL);
        }
        received.clear();
        const bool gone =
            device_->Ready(std::span(waits_.data(), n), received) == LinkDevice::ReadStatus::Gone;
        core_.Service(received);
        if (gone) {
            if (handedOver_) FinishHandOver(turn);
            core_.LinkFailed(kLinkPortRefused);
            break;
        }
    }
    if (handedOver_) FinishHandOver(turn);
    turn.unlock();
    std::lock_guard lock(endMutex_);
    ended_ = true;
    endChanged_.notify_all();
}

void LinkWorker::FinishHandOver(std::unique_lock<std::mutex>& turn) {
    turn.unlock();
    const bool nextRun = channel_.Wait(handedOver_);
    turn.lock();
    handedOver_.reset();
    if (!nextRun) handedNext_();
    handedNext_ = nullptr;
}

void LinkWorker::WriteToLink(std::span<const std::uint8_t> bytes) {
    if (!stop_.load()) device_->Write(bytes);
}

bool LinkWorker::DeliverFrame(const Bytes& frame, const std::function<void()>& next) {
    // The owner's thread may take the worker's next step only where it may write to the device.
    // Waiting for the delivery is a wait like the one on the device: the worker touches nothing
    // meanwhile and leaves its turn free, so that a frame the owner sends once the handling is
    // over is written by the owner's thread at once instead of waiting for this thread to wake.
    turn_.unlock();
    const bool nextRun = channel_.DeliverAndWait(frame, device_->WritesFromOwner() ? &next : nullptr);
    turn_.lock();
    return nextRun;
}

bool LinkWorker::HandOver(const Bytes& frame, const std::function<void()>& next) {
    if (!device_->WritesFromOwner()) return false;
    // Settled before the owner's thread may take the core and the device: the wait goes on as
    // planned, and the owner's next step wakes the worker when it needs a wait on something new.
    PlanWait();
    handedNext_ = next;
    handedOver_ = channel_.Post(frame, [this] {
        handedNext_();
        if (device_->NeedsNewWait()) WakeWorker();
    });
    if (handedOver_) return true;
    handedNext_ = nullptr;
    return false;
}

void LinkWorker::ReportError(int code, int info) {
    channel_.PostError(code, info);
}

void LinkWorker::TrafficLine(std::string line) {
    channel_.PostLine(std::move(line));
}

void LinkWorker::FrameWaiting() {
    if (runningWorker != this && !stop_.load() && device_->WritesFromOwner() && turn_.try_lock()) {
        // The worker waits: its next wake-up is due no later than the new reply time-out, so it
        // need not be woken unless it has something new to wait on.
        const bool written = core_.TransmitWaiting();
        const bool newWait = device_->NeedsNewWait();
        turn_.unlock();
        if (written && !newWait) return;
    }
    WakeWorker();
}

void LinkWorker::WakeWorker() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

}  // namespace tessaly
