#pragma once
// Read-back over a group of lines, as the window's "Read->" and the command-line tool's
// read command run it: one job per line, fixed when the read starts (so a save uses
// what that line's own worker filled, whatever is ticked since), the read-back events
// and status texts on each line's row, the save on code 19, cancelling, and knowing when
// every worker has ended. Runs on the thread that handles the lines' events.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "protocol/composite_line.h"
#include "protocol/event_codes.h"
#include "protocol/read_back_job.h"
#include "session/session_view.h"

namespace VelmarToolSet {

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
    // code 19 has been dealt with.
    void Start(ReadKind kind, int baudRate, const NotificationCallback& events, const StatusCallback& statuses,
               const std::function<void()>& handlePending = {});

    // Codes 2, 3, 18, 19 and 20 of a line; the others do nothing here.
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
    // Jobs still held: started and not yet ended by code 19.
    size_t JobCount() const { return jobs_.size(); }

private:
    void Save(int line, unsigned byteCount);

    SessionView& view_;
    CompositeUpgradeLine& group_;
    bool refuseNonFactoryData_ = false;
    // By line index; released on the line's code 19.
    std::map<int, std::shared_ptr<ReadBackJob>> jobs_;
    // Every job handed to a worker, until it has ended (WaitAll, AnyRunning).
    std::map<int, std::shared_ptr<ReadBackJob>> running_;
    std::set<int> started_;
    std::set<int> saved_;
    std::set<int> timedOut_;
};

}  // namespace VelmarToolSet
