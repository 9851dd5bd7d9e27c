#pragma once
// Read-back over a group of lines, as the window's "Read->" and the command-line tool's
// read command run it: one job per line, fixed when the read starts (so a save uses
// what that line's own worker filled, whatever is ticked since), the read-back events
// and status texts on each line's row, the save on EvReadFinished, cancelling, and knowing when
// every worker has ended, and each unit's record. Runs on the thread that handles the lines' events.
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "protocol/composite_line.h"
#include "protocol/event_codes.h"
#include "protocol/read_back_job.h"
#include "session/session_view.h"
#include "session/unit_recorder.h"

namespace VelmarToolSet {

// Naming read-back saves so that no operator mixes up ports: "COM3 (/dev/ttyUSB2)", the
// row label of line 2 and its device.
std::string ReadBackPortLabel(int line);
// ".bin" for programs, ".ftc" for factory default data.
const char* ReadBackExtension(ReadKind kind);
// The proposed file name: "COM3-20261215-153012.bin", the row label and the local time `when`.
std::string ReadBackFileName(int line, ReadKind kind, std::time_t when);
// `path` with the kind's extension added when its file name has none.
std::string WithReadBackExtension(const std::string& path, ReadKind kind);

class ReadBackSession {
public:
    using StatusCallback = std::function<void(int line, const std::string& status)>;

    // `group` is the front end's and must outlive the session.
    ReadBackSession(SessionView& view, CompositeUpgradeLine& group);

    // Factory data without the factory block's magic is not saved: status "No factory
    // data" and a failed save (the command-line tool; the window writes the empty file).
    void RefuseFactoryDataWithoutMagic(bool refuse) { refuseNonFactoryData_ = refuse; }

    // Starts a read-back of `kind` on every member of the group. A line whose earlier
    // worker still reads ignores the request and keeps its job. `handlePending` runs
    // after the session noted which workers still read and before it starts new ones:
    // the window handles its queued events there, so that every finished worker's
    // EvReadFinished has been dealt with.
    void Start(ReadKind kind, int baudRate, const NotificationCallback& events, const StatusCallback& statuses,
               const std::function<void()>& handlePending = {});

    // EvConnected, EvCannotOpen, EvReadProgress, EvReadFinished and EvPortLost of a line;
    // the others do nothing here.
    void OnLineEvent(int line, int code, int value);
    // A status text a worker handed over.
    void OnStatus(int line, const std::string& text);

    // Asks every running worker to stop at its next block.
    void CancelAll();
    // The ports still reading are cancelled, show "timed out", and what they report from
    // then on is neither shown nor saved.
    void TimeOutUnfinished();
    // True while a worker still holds one of the session's jobs.
    bool AnyRunning() const;
    // Waits until every worker of the session's jobs has ended.
    void WaitAll() const;

    // The line's time ran out (TimeOutUnfinished): nothing of it is shown any more.
    bool TimedOut(int line) const { return timedOut_.count(line) != 0; }
    // Every line of the last Start saved its data.
    bool AllSaved() const;
    // Jobs still held: started and not yet ended by EvReadFinished (or EvCannotOpen, EvPortLost).
    size_t JobCount() const { return jobs_.size(); }
    // The line holds a job of this session: its events are a read-back's.
    bool HoldsJob(int line) const { return jobs_.count(line) != 0; }

private:
    void Save(int line, unsigned byteCount);
    void ShowStatus(int line, const std::string& text);
    // What the port's opening could not set up for full speed, once per line and warning.
    void ShowPortWarning(int line);
    // Why the line's data was not saved; it stays on the row.
    void ShowSaveRefused(int line, const std::string& text);
    // Ends the line's unit, if a receiver took part, and hands its record to the view.
    void EndUnit(int line, records::UnitResult result, uint64_t bytes);

    SessionView& view_;
    CompositeUpgradeLine& group_;
    bool refuseNonFactoryData_ = false;
    // By line index; released on the line's EvReadFinished.
    std::map<int, std::shared_ptr<ReadBackJob>> jobs_;
    // Every job handed to a worker, until it has ended (WaitAll, AnyRunning).
    std::map<int, std::shared_ptr<ReadBackJob>> running_;
    std::set<int> started_;
    std::set<int> saved_;
    std::set<int> saveRefused_;  // the row says why the data was not saved
    std::set<int> timedOut_;
    std::map<int, std::string> status_;  // the text each row shows
    std::map<int, std::string> warningsShown_;
    UnitRecorder recorder_{records::UnitKind::ReadBack};
};

}  // namespace VelmarToolSet
