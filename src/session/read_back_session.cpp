#include "session/read_back_session.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <iterator>
#include <optional>
#include <string>

#include "export/factory_data_text.h"
#include "export/read_back_file.h"
#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "platform/calendar_time.h"
#include "session/line_label.h"
#include "session/line_status.h"
#include "session/port_failure.h"
#include "platform/file_failure.h"

namespace VelmarToolSet {

std::string ReadBackPortLabel(int line) {
    if (line < 0 || line >= TheLineManager().Count()) return LineLabel(line);
    std::string device;
    TheLineManager().PortName(line, device);
    return device.empty() ? LineLabel(line) : LineLabelWithDevice(line, device);
}

const char* ReadBackExtension(ReadKind kind) { return kind == ReadKind::FactoryDefault ? ".ftc" : ".bin"; }

std::string ReadBackFileName(int line, ReadKind kind, std::time_t when) {
    const std::tm local = platform::LocalCalendar(when);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return LineLabel(line) + "-" + stamp + ReadBackExtension(kind);
}

std::string WithReadBackExtension(const std::string& path, ReadKind kind) {
    const size_t separator = path.find_last_of('/');
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = path.rfind('.');
    // A leading dot (".data") names a hidden file, not an extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    if (hasExtension || nameStart == path.size()) return path;
    return path + ReadBackExtension(kind);
}

ReadBackSession::ReadBackSession(SessionView& view, CompositeUpgradeLine& group) : view_(view), group_(group) {}

void ReadBackSession::Start(ReadKind kind, int baudRate, const NotificationCallback& events,
                            const StatusCallback& statuses, const std::function<void()>& handlePending) {
    // Noted before the queued events are handled: a worker posts its EvReadFinished before it
    // ends, so a worker that had ended by now has all its events in the queue.
    for (auto entry = running_.begin(); entry != running_.end();)
        entry = entry->second->Finished() ? running_.erase(entry) : std::next(entry);
    std::set<int> stillReading;
    for (const auto& entry : jobs_)
        if (!entry.second->Finished()) stillReading.insert(entry.first);
    if (handlePending) handlePending();

    std::vector<std::shared_ptr<ReadBackJob>> jobs;
    started_.clear();
    saved_.clear();
    saveRefused_.clear();
    timedOut_.clear();
    for (const std::shared_ptr<UpgradeLine>& line : group_.Members()) {
        const int index = line->LineIndex();
        auto job = std::make_shared<ReadBackJob>();
        job->kind = kind;
        job->onStatus = statuses;
        // The new job is only handed over to a busy line, which ignores it; the entry
        // stays the one its worker fills.
        const bool busy = stillReading.count(index) != 0 && jobs_.count(index) != 0;
        if (!busy) {
            jobs_[index] = job;
            running_[index] = job;
        }
        started_.insert(index);
        jobs.push_back(job);
    }
    group_.SetBaudRate(baudRate);
    group_.StartRead(events, jobs);
}

void ReadBackSession::OnLineEvent(int line, int code, int value) {
    if (timedOut_.count(line) != 0) return;
    recorder_.Watch(line);
    switch (code) {
    case EvConnected:
    case EvCannotOpen:
    case EvPortLost:
        if (line < 0 || line >= TheLineManager().Count()) return;
        ShowStatus(line, *StatusForEvent(TheLineManager().Line(line), code, 0).text +
                             (code == EvCannotOpen ? OpenFailureReason(line) : ""));
        if (code == EvConnected) ShowPortWarning(line);
        if (code != EvConnected) {
            EndUnit(line, code == EvPortLost ? records::UnitResult::PortLost : records::UnitResult::Failed, 0);
            jobs_.erase(line);  // the read is over: no EvReadFinished follows
        }
        break;
    case EvReadProgress:
        recorder_.Begin(line);
        ShowStatus(line, "Reading flash ");
        view_.SetReadProgress(line, static_cast<unsigned>(value));
        break;
    case EvReadFinished:
        ShowStatus(line, value != 0 ? "Read Finished" : "Read Terminate");
        if (value != 0) {
            recorder_.Begin(line);
            Save(line, static_cast<unsigned>(value));
            // A line unticked while it read was let go by the operator.
            const records::UnitResult result = saved_.count(line) != 0 ? records::UnitResult::Ok
                                               : group_.IndexOf(line) == -1 ? records::UnitResult::Stopped
                                                                            : records::UnitResult::Failed;
            EndUnit(line, result, static_cast<unsigned>(value));
        } else {
            EndUnit(line, records::UnitResult::Stopped, 0);
        }
        // The worker is done with its job (it may still hold it until its thread ends).
        jobs_.erase(line);
        break;
    default:
        break;
    }
}

void ReadBackSession::ShowPortWarning(int line) {
    const std::string warning = TheLineManager().Line(line)->PortWarning();
    // Every read on the port would say the same again: once is enough.
    if (warning.empty() || warningsShown_[line] == warning) return;
    warningsShown_[line] = warning;
    view_.PortWarning(line, warning);
}

void ReadBackSession::ShowStatus(int line, const std::string& text) {
    status_[line] = text;
    view_.SetStatus(line, text);
}

void ReadBackSession::EndUnit(int line, records::UnitResult result, uint64_t bytes) {
    const std::optional<records::UnitRecord> record = recorder_.End(line, result, status_[line], bytes, std::nullopt);
    if (record) view_.UnitRecorded(line, *record);
}

void ReadBackSession::OnStatus(int line, const std::string& text) {
    if (timedOut_.count(line) == 0 && saveRefused_.count(line) == 0) ShowStatus(line, text);
}

void ReadBackSession::ShowSaveRefused(int line, const std::string& text) {
    ShowStatus(line, text);
    // The worker's own "Read Finished" comes after its code 19 and must not cover why.
    saveRefused_.insert(line);
}

void ReadBackSession::Save(int line, unsigned byteCount) {
    // A line unticked while it read saves nothing.
    if (group_.IndexOf(line) == -1) return;
    const auto found = jobs_.find(line);
    if (found == jobs_.end()) return;
    ReadBackJob& job = *found->second;
    const size_t count = std::min<size_t>(byteCount, job.buffer.size());

    recorder_.ReadBackData(line, "", job.buffer.data(), count);
    std::string path;
    if (!view_.AskSavePath(line, job.kind, path)) return;
    if (refuseNonFactoryData_ && job.kind == ReadKind::FactoryDefault &&
        !IsFactoryDataBlock(job.buffer.data(), count)) {
        ShowSaveRefused(line, "No factory data");
        view_.ReadBackSaved(line, path, 0,
                            "the data is no factory data block (it does not begin with \"" +
                                std::string(kFactoryDataMagic, sizeof kFactoryDataMagic) + "\"); nothing saved");
        return;
    }
    size_t fileSize = 0;
    try {
        fileSize = SaveReadBackFile(
            job.buffer.data(), count, job.record,
            job.kind == ReadKind::Programs ? ReadBackFileKind::Package : ReadBackFileKind::FactoryDataText, path);
    } catch (const std::exception& error) {
        // The row and the unit's record say why; the message names the file too.
        const auto* fileFailure = dynamic_cast<const FileFailure*>(&error);
        ShowSaveRefused(line, "Save failed: " + (fileFailure && !fileFailure->Reason().empty() ? fileFailure->Reason()
                                                                                          : std::string(error.what())));
        view_.ReadBackSaved(line, path, 0, error.what());
        return;
    }
    saved_.insert(line);
    recorder_.ReadBackData(line, path, job.buffer.data(), count);
    view_.ReadBackSaved(line, path, fileSize, "");
}

void ReadBackSession::CancelAll() {
    for (auto& entry : running_) entry.second->RequestCancel();
}

void ReadBackSession::TimeOutUnfinished() {
    for (auto& entry : running_) {
        if (entry.second->Finished() || saved_.count(entry.first) != 0) continue;
        entry.second->RequestCancel();
        timedOut_.insert(entry.first);
        // The record keeps the status before: it tells where the port got stuck.
        EndUnit(entry.first, records::UnitResult::TimedOut, 0);
        view_.SetStatus(entry.first, "timed out");
    }
}

bool ReadBackSession::AnyRunning() const {
    return std::any_of(running_.begin(), running_.end(), [](const auto& entry) { return !entry.second->Finished(); });
}

void ReadBackSession::WaitAll() const {
    for (const auto& entry : running_)
        while (!entry.second->WaitFinished(std::chrono::milliseconds(100))) {
        }
}

bool ReadBackSession::AllSaved() const {
    return std::all_of(started_.begin(), started_.end(), [this](int line) { return saved_.count(line) != 0; });
}

}  // namespace VelmarToolSet
