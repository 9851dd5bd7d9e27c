/*
 * Plays simulated receivers on a worker thread while other threads move the cable, collect images
 * and wait for progress. Start launches Run, which plays the receivers through player_ and then
 * keeps swallowing input until Stop. RequestCable posts a cable request, and ServeCableRequest
 * carries it out, on the worker while that is active. mutex_ guards the device path, the images
 * and the count of served requests; changed_ announces new images, the finished state and served
 * requests.
 */
#include "sim/simulated_receiver.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "sim/adapter_latency_timer.h"

namespace VelmarToolSet {

using Clock = BootLoaderPlayer::Clock;

SimulatedReceiver::SimulatedReceiver(ReceiverOptions options)
    : options_(std::move(options)),
      end_(WithAdapterLatencyTimer(MakeCableEnd(options_.cable, options_.linkPath), options_.latencyTimerFile)) {
    player_ = std::make_unique<BootLoaderPlayer>(options_, static_cast<PlayerCable&>(*this));
    devicePath_ = end_->PcSide();
}

// The worker uses this object's members, so it must be joined before they are destroyed.
SimulatedReceiver::~SimulatedReceiver() { Stop(); }

std::string SimulatedReceiver::DevicePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devicePath_;
}

void SimulatedReceiver::Start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread exists, so a request made right after Start waits for the worker
        // instead of moving the cable beside it.
        threadActive_ = true;
    }
    thread_ = std::thread([this] { Run(); });
}

void SimulatedReceiver::Stop() {
    // The flag goes first, so that whoever the wake-up reaches already sees the stop.
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
}

void SimulatedReceiver::Unplug() { RequestCable(kUnplugRequest); }

void SimulatedReceiver::Replug() { RequestCable(kReplugRequest); }

void SimulatedReceiver::RequestCable(CableRequest request) {
    std::unique_lock<std::mutex> lock(mutex_);
    cableRequest_ = request;
    // Read under the lock that the increment also needs, so a request served early is not missed:
    // with 3 read here, the wait ends once the count is 4.
    const long long served = cableRequestsServed_;
    if (threadActive_) {
        Wake();
        changed_.wait(lock, [&] { return cableRequestsServed_ != served || !threadActive_; });
    }
    // ServeCableRequest locks mutex_ itself, so it must be free by now. The call serves a request
    // that no worker took, as before Start or after Stop.
    lock.unlock();
    ServeCableRequest();  // nothing left when the thread took it
}

void SimulatedReceiver::ServeCableRequest() {
    // The exchange lets just one thread take a request, though the worker and the requester may
    // both come here.
    const int request = cableRequest_.exchange(kNoRequest);
    if (request == kNoRequest) return;
    // Take the wake-up back, or every later wait would return at once; a stop stays signalled.
    end_->ClearWake();
    if (stop_.load()) Wake();
    if (request == kUnplugRequest) UnplugNow();
    if (request == kReplugRequest) ReplugNow();
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted after the cable was handled, so the requester does not return before the attempt is
    // over.
    ++cableRequestsServed_;
    changed_.notify_all();
}

void SimulatedReceiver::UnplugNow() {
    if (!plugged_.load()) return;
    end_->Pull();
    unpluggedAt_ = Clock::now();
    plugged_ = false;
    ++unplugs_;
}

void SimulatedReceiver::ReplugNow() {
    if (plugged_.load()) return;
    try {
        end_->PlugIn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simulated receiver: cannot plug in again: %s\n", e.what());
        // plugged_ stays false, so Run tries again later if replugAfterMs is set.
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The new cable may have another path; it is stored before plugged_ turns true.
        devicePath_ = end_->PcSide();
    }
    plugged_ = true;
}

void SimulatedReceiver::SetFinished(bool finished) {
    {
        // finished_ is changed under the lock so that a waiter between its check and its sleep
        // cannot miss the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = finished;
    }
    changed_.notify_all();
}

// True means only that no stop was asked for; the cable may have been pulled by the request just
// served.
bool SimulatedReceiver::KeepGoing() {
    ServeCableRequest();
    return !stop_.load();
}

void SimulatedReceiver::Run() {
    BootLoaderPlayer& player = *player_;
    const auto pause = std::chrono::milliseconds(options_.pauseBetweenReceiversMs);
    const auto replugAfter = std::chrono::milliseconds(options_.replugAfterMs);
    int played = 0;
    bool justPlugged = true;  // no pause before the first receiver on a cable
    while (played < options_.receivers && !stop_.load()) {
        // Three receivers on an unbroken cable run as play, pause, play, pause, play. A pause cut
        // short without a stop leads to the replug part below and counts no receiver as played.
        if (!justPlugged && !player.Silence(Clock::now() + pause)) {
            if (stop_.load()) break;
        } else {
            justPlugged = false;
            const bool done = player.PlayReceiver();
            ++played;  // a receiver whose cable was pulled is gone as well
            if (done || stop_.load() || played >= options_.receivers) continue;
        }
        // The cable is out: plug in again after the option's time, or wait for Replug().
        if (options_.replugAfterMs < 0) SetFinished(true);
        while (!stop_.load() && !plugged_.load()) {
            const auto now = Clock::now();
            if (options_.replugAfterMs >= 0 && now >= unpluggedAt_ + replugAfter) {
                ReplugNow();
                // Spaces failed attempts 100 ms apart instead of spinning.
                if (!plugged_.load()) player.SleepUntil(now + std::chrono::milliseconds(100));
                continue;
            }
            auto until = now + std::chrono::seconds(1);
            // For a replugAfterMs of 300 and a cable pulled 100 ms ago, the sleep is 200 ms, not
            // the full second.
            if (options_.replugAfterMs >= 0) until = std::min(until, unpluggedAt_ + replugAfter);
            player.SleepUntil(until);
        }
        if (!plugged_.load()) break;
        // Takes back the finished state shown while the cable waited for Replug(), as more
        // receivers follow.
        SetFinished(false);
        justPlugged = true;
    }
    SetFinished(true);
    // Swallow what the PC still sends, and carry out cable requests, until stopped.
    while (!stop_.load()) {
        if (plugged_.load())
            player.Silence(Clock::now() + std::chrono::seconds(1));
        else
            player.SleepUntil(Clock::now() + std::chrono::seconds(1));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Frees a RequestCable caller whose request came too late for this thread; it then serves the
    // request itself.
    threadActive_ = false;
    changed_.notify_all();
}

void SimulatedReceiver::TransferEnded(ReceivedImage image) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(std::move(image));
    }
    changed_.notify_all();
}

std::vector<ReceivedImage> SimulatedReceiver::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

size_t SimulatedReceiver::ImageCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
}

bool SimulatedReceiver::WaitForImages(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Finishing ends the wait too, so a caller wanting 3 images from a receiver that ended with 2
    // gets false without sitting out the timeout.
    changed_.wait_for(lock, timeout, [&] { return received_.size() >= count || finished_.load(); });
    return received_.size() >= count;
}

bool SimulatedReceiver::WaitFinished(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return finished_.load(); });
}

std::vector<std::unique_ptr<SimulatedReceiver>> StartSimulatedReceivers(int count, const ReceiverOptions& options) {
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers;
    for (int i = 0; i < count; ++i) {
        receivers.push_back(std::make_unique<SimulatedReceiver>(options));
        receivers.back()->Start();
    }
    return receivers;
}

// The paths are a snapshot: a later replug may change a receiver's path.
std::vector<std::string> DevicePaths(const std::vector<std::unique_ptr<SimulatedReceiver>>& receivers) {
    std::vector<std::string> paths;
    for (const auto& receiver : receivers) paths.push_back(receiver->DevicePath());
    return paths;
}

}  // namespace VelmarToolSet
