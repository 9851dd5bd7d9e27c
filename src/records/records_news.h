#pragma once
// What the record writer has to tell the operator, and the one place its texts are made:
// the records file cannot be used at all (records are off), units are waiting for a busy
// or full file, the waiting units are written, the queue of waiting units is full, and,
// at the end of a run, how many units wait in the journal beside the file or could not be
// recorded at all, and when the journal's units went into the file; and whether the line's
// records server takes the units.
#include <cstddef>
#include <string>

namespace records {

struct RecordsNews {
    enum class Kind {
        Off,         // the file can never work: no more records this run
        Waiting,     // the file is busy or full: units are kept and tried again
        QueueFull,   // so many units wait that newer ones go to the journal
        Written,     // every waiting unit is written
        Unrecorded,  // the run ends with units that could not be written, nor kept in the journal
        Journaled,   // the run ends with units that could not be written: they wait in the journal
        Merged,      // the units that waited in the journal are in the file now
        JournalStuck,  // the journal cannot be taken in: its units stay there
        ServerAway,  // the records server cannot be reached or refuses: units wait in the file
        ServerBack,  // the records server takes units again
        ServerOff,   // the records server can never be used by this program: units stay in the file
        ServerNotUtf8,  // the records server's database cannot hold every text: such units are refused
    };
    Kind kind = Kind::Off;
    std::string reason;  // "<file>: <why>" (Off, Waiting, Unrecorded, Journaled, JournalStuck); "<server>: <why>"
                         // (ServerAway, ServerOff, ServerNotUtf8); the server's name (ServerBack); Merged: the
                         // set-aside file
    size_t units = 0;    // Written: units written since waiting; QueueFull: the most kept; Unrecorded: units lost;
                         // Journaled: units in the journal; Merged: units taken from it
    size_t dropped = 0;  // Written, Journaled: units lost (the queue full, the journal failing); Merged: lines set aside
    std::string place = {};  // the journal (Journaled, Merged, JournalStuck, QueueFull; Written when kept > 0)
    size_t kept = 0;         // Written: units kept in the journal because the queue was full

    // One line, without a line end.
    std::string Text() const;
};

}  // namespace records
