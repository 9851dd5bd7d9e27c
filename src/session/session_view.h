#pragma once
// What a front end shows of a session: the row of each line (status text, progress,
// count), messages, and where read-back data goes. The window draws them in its port
// grid and message boxes; the command-line tool prints them. Called on the thread that
// drives the session (the window's GUI thread, the tool's main thread).
#include <cstddef>
#include <string>

#include "protocol/read_back_job.h"
#include "records/unit_record.h"

namespace VelmarToolSet {

class SessionView {
public:
    virtual ~SessionView() = default;

    virtual void SetStatus(int line, const std::string& text) = 0;
    // Upgrade progress 0..120; 0 empties the cell.
    virtual void SetProgress(int line, unsigned value) = 0;
    // Read-back progress in percent; 0 is shown as a zero.
    virtual void SetReadProgress(int line, unsigned percent) = 0;
    virtual void SetCount(int line, int count) = 0;
    // The line's transfer rate and time left, e.g. "11.2 KB/s  0:42"; empty clears it.
    virtual void SetSpeed(int /*line*/, const std::string& /*text*/) {}
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;

    // Where the line's read-back data of `kind` goes; false saves nothing.
    virtual bool AskSavePath(int line, ReadKind kind, std::string& path) = 0;
    // The line's read-back data went to `path`, a file of `fileSize` bytes (`error` empty),
    // or did not (`error` says why).
    virtual void ReadBackSaved(int line, const std::string& path, size_t fileSize, const std::string& error) = 0;

    // The line's port did not open (EvCannotOpen) or was lost for good (EvPortLost): its session
    // has ended. `status` is the text just shown.
    virtual void PortFailed(int /*line*/, int /*code*/, const std::string& /*status*/) {}
    // The line's port works, but slower than it could (an adapter's latency timer that could
    // not be shortened): `text` says what it costs. Once per port and text.
    virtual void PortWarning(int /*line*/, const std::string& /*text*/) {}
    // A session started again by itself on the line (auto restart).
    virtual void SessionRestarted(int /*line*/) {}
    // The line's unit ended and left this record (written to the records file, if any).
    virtual void UnitRecorded(int /*line*/, const records::UnitRecord& /*record*/) {}
};

}  // namespace VelmarToolSet
