/*
 * Keeps one unit per line index and gathers what its receiver is sent, reads back or prints until
 * End turns it into a record. Begin opens a unit, and image, block and read-back reports without a
 * running unit are dropped, so Begin has to come first. Console text takes another path: it
 * arrives through the observer list of a watched line and is collected between units too.
 */
#include "session/unit_recorder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "protocol/line_manager.h"
#include "protocol/upgrade_line.h"
#include "records/job_fingerprint.h"
#include "platform/program_version.h"
#include "records/record_store.h"
#include "records/unit_id.h"
#include "records/utc_time.h"
#include "upgrade_data/upgrade_list.h"
#include "upgrade_data/crc32.h"

namespace VelmarToolSet {

namespace {

// Offset of the payload CRC in a package's 82-byte header.
constexpr size_t kPayloadCrcOffset = 66;
constexpr size_t kPackageHeaderSize = 82;

// Eight digits and the terminator fill the buffer exactly; 0x1A2B becomes "00001A2B".
std::string Hex32(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AppendListed(std::string& list, const std::string& item) {
    if (!list.empty()) list += ", ";
    list += item;
}

}  // namespace

// The length alone decides: from 82 bytes on, bytes 66 to 69 are taken as a big-endian CRC, while
// an image of 81 bytes has one computed over its whole data.
uint32_t ImageCrc(const UpgradeBuf_ID& image) {
    return image.Data.size() >= kPackageHeaderSize ? GetBE32(image.Data.data() + kPayloadCrcOffset)
                                                   : Crc32Mpeg2(image.Data);
}

std::string JobFingerprintOf(const UpgradeList& list) {
    std::vector<records::JobImage> images;
    for (const UpgradeBufPtr& image : list.Buffers)
        images.push_back({FileNameOf(image->FileName), image->Data.size(), Hex32(ImageCrc(*image))});
    // A fingerprint that cannot be made must not stop the upgrade, so the failure becomes an empty
    // string, which SetJob then stores for the coming records.
    try {
        return records::JobFingerprint(images);
    } catch (const std::runtime_error&) {
        return "";  // the records go on without the job
    }
}

UnitRecorder::UnitRecorder(records::UnitKind kind) : kind_(kind) {}

// Lines hold a plain pointer to this recorder, so it has to leave their observer lists before it
// goes. A line info that has already been destroyed fails to lock and is skipped.
UnitRecorder::~UnitRecorder() {
    for (auto& entry : watched_) {
        const std::shared_ptr<UpgradeLineInfo> info = entry.second.lock();
        if (!info) continue;
        auto& observers = info->Observers;
        observers.erase(std::remove(observers.begin(), observers.end(), this), observers.end());
    }
}

void UnitRecorder::Watch(int line) {
    if (line < 0 || line >= TheLineManager().Count()) return;
    const std::shared_ptr<UpgradeLineInfo> info = TheLineManager().LineInfo(line);
    if (!info) return;
    // The same index may later stand for another line info, so the remembered object is compared,
    // not just the index.
    const auto found = watched_.find(line);
    if (found != watched_.end() && found->second.lock() == info) return;
    // Registering twice would add the same console text twice.
    if (std::find(info->Observers.begin(), info->Observers.end(), this) == info->Observers.end())
        info->Observers.push_back(this);
    watched_[line] = info;
}

void UnitRecorder::Begin(int line) {
    Unit& unit = units_[line];
    if (unit.running) return;
    // The console text is carried over the reset: what the receiver printed before its first
    // header, such as its start-up text, belongs to this unit.
    std::string console = std::move(unit.console);
    unit = Unit{};
    unit.console = std::move(console);
    unit.running = true;
    // The wall clock gives the record its start time; the steady clock measures the duration, so
    // setting the system time during a unit does not distort the speed.
    unit.start = std::chrono::system_clock::now();
    unit.startSteady = std::chrono::steady_clock::now();
    try {
        unit.unitId = records::NewUnitId();
    } catch (const std::runtime_error&) {
        // Without the system's random bytes the store gives the unit its id when it is written.
    }
}

bool UnitRecorder::Running(int line) const {
    const auto found = units_.find(line);
    return found != units_.end() && found->second.running;
}

void UnitRecorder::ImageStarted(int line, const UpgradeBuf_ID& image) {
    Unit& unit = units_[line];
    if (!unit.running) return;
    // Each image's offsets start over. Without the reset, the first block of the next image would
    // count as a retry.
    unit.lastOffset.reset();
    // A receiver that starts over asks for the same image again: it is listed once.
    if (unit.lastImage == &image) return;
    // The comparison reaches back one image: A, A, B is listed as "A, B", but A, B, A lists A
    // twice and adds its size twice.
    unit.lastImage = &image;
    AppendListed(unit.imageNames, FileNameOf(image.FileName));
    unit.imageSize += image.Data.size();
    AppendListed(unit.imageCrcs, Hex32(ImageCrc(image)));
}

// Offsets 0, 512, 512, 1024 count one retry. After a step back from 1024 to 512, the following
// 1024 is past the last offset again and adds nothing.
void UnitRecorder::BlockSent(int line, uint64_t offset) {
    Unit& unit = units_[line];
    if (!unit.running) return;
    if (unit.lastOffset && offset <= *unit.lastOffset) ++unit.blockRetries;
    unit.lastOffset = offset;
}

// A read-back has one result, so a second call replaces the name, size and CRC rather than adding
// to them.
void UnitRecorder::ReadBackData(int line, const std::string& path, const void* data, size_t size) {
    Unit& unit = units_[line];
    if (!unit.running) return;
    unit.imageNames = FileNameOf(path);
    unit.imageSize = size;
    unit.imageCrcs = Hex32(Crc32Mpeg2(data, size));
}

std::optional<records::UnitRecord> UnitRecorder::End(int line, records::UnitResult result, const std::string& status,
                                                     uint64_t bytes, std::optional<double> averageRate) {
    const auto found = units_.find(line);
    if (found == units_.end() || !found->second.running) return std::nullopt;
    Unit& unit = found->second;
    // Cleared first, so a second End for the same unit returns nullopt and a unit cannot leave two
    // records.
    unit.running = false;

    records::UnitRecord record;
    record.unitId = unit.unitId;
    if (line >= 0 && line < TheLineManager().Count()) {
        const PortIdentity identity = TheLineManager().Identity(line);
        record.portDevice = identity.device;
        record.portByPath = identity.byPath;
        record.portById = identity.byId;
        record.portName = identity.StableName();
    }
    record.lineIndex = line;
    record.kind = kind_;
    record.startTime = records::FormatUtc(unit.start);
    record.endTime = records::FormatUtc(std::chrono::system_clock::now());
    record.imageName = unit.imageNames;
    record.imageSize = unit.imageSize;
    record.imageCrc = unit.imageCrcs;
    record.bytesSent = bytes;
    if (averageRate) {
        record.averageSpeed = *averageRate;
    } else {
        // Without a rate from the caller, the bytes are spread over the unit's steady time: 1000
        // bytes in 4 seconds give 250. No elapsed time gives 0 instead of a division by zero.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - unit.startSteady).count();
        record.averageSpeed = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    }
    record.blockRetries = unit.blockRetries;
    record.result = result;
    record.statusText = status;
    record.consoleText = std::move(unit.console);
    // A moved-from string has no specified content, so it is cleared for the next unit.
    unit.console.clear();
    // OnLineText lets the text grow to twice the limit between its cuts, so the final cut to the
    // newest bytes happens here.
    if (record.consoleText.size() > records::kConsoleTextLimit)
        record.consoleText.erase(0, record.consoleText.size() - records::kConsoleTextLimit);
    record.programVersion = platform::ProgramVersion();
    record.programRevision = platform::ProgramRevision();
    record.jobFingerprint = job_;
    return record;
}

// Text is cut back to the limit once it exceeds twice that, so a chatty receiver does not shift
// the whole string on each arrival. An index not seen before gets its unit entry here, still not
// running.
void UnitRecorder::OnLineText(int lineIndex, std::string text) {
    std::string& console = units_[lineIndex].console;
    console += text;
    if (console.size() > 2 * records::kConsoleTextLimit)
        console.erase(0, console.size() - records::kConsoleTextLimit);
}

}  // namespace VelmarToolSet
