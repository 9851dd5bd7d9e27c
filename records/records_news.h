#pragma once
// What the record writer has to tell the operator, and the one place its texts are made:
// the records file cannot be used at all (records are off), units are waiting for a busy
// or full file, the waiting units are written, the queue of waiting units is full, and,
// at the end of a run, how many units could not be recorded; and whether the line's
// records server takes the units.
#include <cstddef>
#include <string>

namespace records {

struct RecordsNews {
    enum class Kind {
        Off,         // the file can never work: no more records this run
        Waiting,     // the file is busy or full: units are kept and tried again
        QueueFull,   // so many units wait that newer ones are not kept
        Written,     // every waiting unit is written
        Unrecorded,  // the run ends with units that could not be written
        ServerAway,  // the records server cannot be reached or refuses: units wait in the file
        ServerBack,  // the records server takes units again
        ServerOff,   // the records server can never be used by this program: units stay in the file
        ServerNotUtf8,  // the records server's database cannot hold every text: such units are refused
    };
    Kind kind = Kind::Off;
    std::string reason;  // "<file>: <why>" (Off, Waiting, Unrecorded); "<server>: <why>" (ServerAway, ServerOff, ServerNotUtf8);
                         // the server's name (ServerBack)
    size_t units = 0;    // Written: units written since waiting; QueueFull: the most kept; Unrecorded: units lost
    size_t dropped = 0;  // Written: units not kept because the queue was full

    // One line, without a line end.
    std::string Text() const;
};

}  // namespace records
