#include "records/record_journal.h"

#include <filesystem>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "records/journal_file.h"
#include "records/record_store.h"
#include "platform/sha256.h"
#include "records/unit_id.h"

namespace records {

namespace {

using Json = nlohmann::json;

bool IsUnitId(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Reads a journal object's fields, each of the one type it must have; `ok` turns false
// at the first field that is missing or of another type.
class FieldReader {
public:
    explicit FieldReader(const Json& object) : object_(object) {}
    bool ok = true;

    std::string Text(const char* name) {
        const Json* value = Find(name);
        if (!value || !value->is_string()) return Failed<std::string>();
        return value->get<std::string>();
    }
    std::uint64_t Count(const char* name) {
        const Json* value = Find(name);
        if (!value || !value->is_number_unsigned()) return Failed<std::uint64_t>();
        return value->get<std::uint64_t>();
    }
    int SmallCount(const char* name) {
        const std::uint64_t count = Count(name);
        if (count > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return Failed<int>();
        return static_cast<int>(count);
    }
    double Number(const char* name) {
        const Json* value = Find(name);
        if (!value || !value->is_number()) return Failed<double>();
        return value->get<double>();
    }

private:
    const Json* Find(const char* name) const {
        const auto found = object_.find(name);
        return found == object_.end() ? nullptr : &*found;
    }
    template <typename T>
    T Failed() {
        ok = false;
        return T{};
    }
    const Json& object_;
};

}  // namespace

std::string JournalPathOf(const std::string& recordsPath) { return recordsPath + ".pending"; }

std::string SetAsidePathOf(const std::string& recordsPath) { return recordsPath + ".pending.bad"; }

bool JournalWaits(const std::string& recordsPath) {
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(JournalPathOf(recordsPath)), error);
    return !error && size > 0;
}

std::string JournalLine(const UnitRecord& unit) {
    const Json object = {
        {"unit_id", unit.unitId},
        {"station", unit.station},
        {"port_device", unit.portDevice},
        {"port_by_path", unit.portByPath},
        {"port_by_id", unit.portById},
        {"port_name", unit.portName},
        {"line_index", unit.lineIndex < 0 ? 0 : unit.lineIndex},
        {"kind", KindName(unit.kind)},
        {"start_time", unit.startTime},
        {"end_time", unit.endTime},
        {"image_name", unit.imageName},
        {"image_size", unit.imageSize},
        {"image_crc", unit.imageCrc},
        {"bytes_sent", unit.bytesSent},
        {"average_speed", unit.averageSpeed},
        {"block_retries", unit.blockRetries < 0 ? 0 : unit.blockRetries},
        {"result", ResultName(unit.result)},
        {"status_text", unit.statusText},
        {"console_text", unit.consoleText},
        {"program_version", unit.programVersion},
        {"program_revision", unit.programRevision},
        {"job_fingerprint", unit.jobFingerprint},
    };
    // One line whatever the texts hold: JSON escapes line ends, and bytes that are not
    // UTF-8 (a receiver's console may send any) become U+FFFD, as the file stores them.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<UnitRecord> UnitOfJournalLine(const std::string& line) {
    if (line.size() > kJournalLineLimit) return std::nullopt;
    const Json object = Json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    FieldReader field(object);
    UnitRecord unit;
    unit.unitId = field.Text("unit_id");
    unit.station = field.Text("station");
    unit.portDevice = field.Text("port_device");
    unit.portByPath = field.Text("port_by_path");
    unit.portById = field.Text("port_by_id");
    unit.portName = field.Text("port_name");
    unit.lineIndex = field.SmallCount("line_index");
    const std::optional<UnitKind> kind = KindFromName(field.Text("kind"));
    unit.startTime = field.Text("start_time");
    unit.endTime = field.Text("end_time");
    unit.imageName = field.Text("image_name");
    unit.imageSize = field.Count("image_size");
    unit.imageCrc = field.Text("image_crc");
    unit.bytesSent = field.Count("bytes_sent");
    unit.averageSpeed = field.Number("average_speed");
    unit.blockRetries = field.SmallCount("block_retries");
    const std::optional<UnitResult> result = ResultFromName(field.Text("result"));
    unit.statusText = field.Text("status_text");
    unit.consoleText = field.Text("console_text");
    unit.programVersion = field.Text("program_version");
    unit.programRevision = field.Text("program_revision");
    unit.jobFingerprint = field.Text("job_fingerprint");
    if (!field.ok || !kind || !result || !IsUnitId(unit.unitId)) return std::nullopt;
    unit.kind = *kind;
    unit.result = *result;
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
                unit.unitId = Sha256Hex(JournalLine(unit)).substr(0, 32);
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
