#pragma once
// Units that the records file would not take before a run ended (another program held its
// lock, or the disk was full) wait in a journal beside it, "<file>.pending": one JSON
// object a line, appended and flushed to the disk. The next program that opens the file
// for writing (either program, or records sync) merges them in and removes the journal
// (on Windows: empties it).
// The merge goes by unit id, so a crash between the merge and the removal doubles nothing.
// A line that is not a whole unit (cut off by a crash, edited by hand) is set aside in
// "<file>.pending.bad", never lost and never guessed at.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "records/unit_record.h"

namespace records {

class RecordStore;

std::string JournalPathOf(const std::string& recordsPath);
std::string SetAsidePathOf(const std::string& recordsPath);

// A journal line longer than this is not a unit (one is a few KiB).
constexpr size_t kJournalLineLimit = 256 * 1024;

// One unit as a journal line, without the line end. A unit without an id must be given one first.
std::string JournalLine(const UnitRecord& unit);
// The unit a journal line holds; nullopt when it holds no whole unit.
std::optional<UnitRecord> UnitOfJournalLine(const std::string& line);

// Appends the units to the journal beside the records file and flushes it to the disk;
// units without an id get one. Throws JournalError.
void AppendToJournal(const std::string& recordsPath, std::vector<UnitRecord> units);

// Units wait in the journal beside the records file (it is there and not empty).
bool JournalWaits(const std::string& recordsPath);

struct JournalMerge {
    size_t units = 0;     // units of the journal now in the file (some may have been there already)
    size_t setAside = 0;  // lines that were not units, now in the set-aside file
};

// Takes the journal of the store's file into it: nothing when there is none. Throws
// JournalError (the journal cannot be read, or the set-aside file written) or
// RecordStoreError (the file does not take the units now); either way the journal stays.
JournalMerge MergeJournal(RecordStore& store);

}  // namespace records
