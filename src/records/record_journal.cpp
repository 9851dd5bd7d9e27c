#include "records/record_journal.h"

#include <filesystem>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "records/journal_file.h"
#include "records/record_fields.h"
#include "records/record_store.h"
#include "platform/sha256.h"
#include "records/unit_id.h"

namespace records {

namespace {

using Json = nlohmann::json;

bool IsUnitId(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A field's value as the journal holds it: whole numbers (counts, never negative) and sizes
// as unsigned numbers.
Json JournalValue(const FieldValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using Value = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<Value, std::int64_t>)
                return v < 0 ? 0 : v;
            else
                return v;
        },
        value);
}

// The value of the journal's `found` for a field of this form; nullopt when it is of
// another type (or a whole number out of an int's range).
std::optional<FieldValue> FieldValueOf(const Json& found, FieldForm form) {
    switch (form) {
    case FieldForm::Text:
        if (found.is_string()) return found.get<std::string>();
        break;
    case FieldForm::Whole:
        if (found.is_number_unsigned() &&
            found.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return static_cast<std::int64_t>(found.get<std::uint64_t>());
        break;
    case FieldForm::Size:
        if (found.is_number_unsigned()) return found.get<std::uint64_t>();
        break;
    case FieldForm::Number:
        if (found.is_number()) return found.get<double>();
        break;
    }
    return std::nullopt;
}

}  // namespace

std::string JournalPathOf(const std::string& recordsPath) { return recordsPath + ".pending"; }

std::string SetAsidePathOf(const std::string& recordsPath) { return recordsPath + ".pending.bad"; }

bool JournalWaits(const std::string& recordsPath) {
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(JournalPathOf(recordsPath)), error);
    return !error && size > 0;
}

std::string JournalLine(const UnitRecord& unit) {
    Json object = Json::object();
    for (const RecordField& field : kRecordFields)
        if (IsSent(field)) object[field.name] = JournalValue(GivenValueOf(field, unit));
    // One line whatever the texts hold: JSON escapes line ends, and bytes that are not
    // UTF-8 (a receiver's console may send any) become U+FFFD, as the file stores them.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<UnitRecord> UnitOfJournalLine(const std::string& line) {
    if (line.size() > kJournalLineLimit) return std::nullopt;
    const Json object = Json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    UnitRecord unit;
    for (const RecordField& field : kRecordFields) {
        if (!IsSent(field)) continue;
        const auto found = object.find(field.name);
        if (found == object.end()) return std::nullopt;
        const std::optional<FieldValue> value = FieldValueOf(*found, FormOf(field));
        if (!value || !SetValue(field, unit, *value)) return std::nullopt;
    }
    if (!IsUnitId(unit.unitId)) return std::nullopt;
    return unit;
}

void AppendToJournal(const std::string& recordsPath, std::vector<UnitRecord> units) {
    // A line end first: a line cut off by a crash during an earlier append stays a line of its own.
    std::string lines = "\n";
    for (UnitRecord& unit : units) {
        // The id makes the merge safe to repeat; without the system's random bytes, the
        // unit's own content gives one.
        if (!IsUnitId(unit.unitId)) {
            try {
                unit.unitId = NewUnitId();
            } catch (const std::runtime_error&) {
                unit.unitId.clear();
                unit.unitId = platform::Sha256Hex(JournalLine(unit)).substr(0, 32);
            }
        }
        lines += JournalLine(unit) + "\n";
    }
    JournalFile::Open(JournalPathOf(recordsPath), true)->Append(lines);
}

JournalMerge MergeJournal(RecordStore& store) {
    const std::unique_ptr<JournalFile> journal = JournalFile::Open(JournalPathOf(store.Path()), false);
    if (!journal) return {};
    const std::string text = journal->ReadAll();
    std::vector<UnitRecord> units;
    std::string setAside;
    JournalMerge merge;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (std::optional<UnitRecord> unit = UnitOfJournalLine(line)) {
            units.push_back(std::move(*unit));
        } else {
            setAside += line + "\n";
            ++merge.setAside;
        }
    }
    // Set aside first: a crash before the journal is removed may set a line aside twice,
    // but never loses it.
    if (!setAside.empty()) JournalFile::Open(SetAsidePathOf(store.Path()), true)->Append(setAside);
    store.AddAll(units);
    journal->Remove();
    merge.units = units.size();
    return merge;
}

}  // namespace records
