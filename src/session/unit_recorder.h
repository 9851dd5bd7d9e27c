#pragma once
// Turns what a line does with one receiver into its production record. A unit begins
// when a receiver first takes part (an upgrade: the first image header sent; a read-back:
// the first data read) and ends with the session's verdict: finished, failed, stopped,
// port lost or timed out. A port that never met a receiver (it did not open, or stayed
// silent) leaves no record.
//
// Block retries count the data blocks sent again (an offset not past the last one); a
// receiver asks for a block again when it got it damaged.
//
// The console text of a unit is what the line's receiver printed since the line's last
// unit ended, so a receiver's start-up text belongs to its own unit; only the newest
// records::kConsoleTextLimit bytes are kept. The recorder hears that text as an observer
// of each line it watches. Used on the thread that handles the lines' events.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "records/unit_record.h"
#include "upgrade_data/observer.h"
#include "upgrade_data/upgrade_buf.h"

namespace VelmarToolSet {

class UpgradeLineInfo;
class UpgradeList;

// The CRC a unit's record states for an image: the one its package header states for the
// payload; a raw image without a header has its own computed.
uint32_t ImageCrc(const UpgradeBuf_ID& image);

// The fingerprint of the job an upgrade list makes (records::JobFingerprint).
std::string JobFingerprintOf(const UpgradeList& list);

class UnitRecorder : public Observer {
public:
    explicit UnitRecorder(records::UnitKind kind);
    ~UnitRecorder() override;
    UnitRecorder(const UnitRecorder&) = delete;
    UnitRecorder& operator=(const UnitRecorder&) = delete;

    // Collects the line's console text from now on; does nothing when it already does.
    void Watch(int line);

    // The job every unit recorded from now on belongs to (records::JobFingerprint).
    void SetJob(std::string fingerprint) { job_ = std::move(fingerprint); }

    // A unit begins on the line unless one runs; it gets its unit id now.
    void Begin(int line);
    bool Running(int line) const;

    // An upgrade image was offered to the unit's receiver (its header sent).
    void ImageStarted(int line, const UpgradeBuf_ID& image);
    // The data block at `offset` was sent.
    void BlockSent(int line, uint64_t offset);
    // What a read-back produced: the file written (may be empty) and the data's size and CRC.
    void ReadBackData(int line, const std::string& path, const void* data, size_t size);

    // Ends the line's running unit and gives its record; nullopt when none runs.
    // `bytes` and `averageRate` are the bytes sent (or read) and their rate over the unit.
    std::optional<records::UnitRecord> End(int line, records::UnitResult result, const std::string& status,
                                           uint64_t bytes, std::optional<double> averageRate);

    // Observer
    void OnLineText(int lineIndex, std::string text) override;
    void OnLineEvent(int, int, int) override {}
    void OnListChanged() override {}

private:
    struct Unit {
        bool running = false;
        std::string unitId;
        std::chrono::system_clock::time_point start{};
        std::chrono::steady_clock::time_point startSteady{};
        const UpgradeBuf_ID* lastImage = nullptr;  // only compared, never read
        std::string imageNames;  // each image of the unit, ", " between them
        uint64_t imageSize = 0;
        std::string imageCrcs;
        std::optional<uint64_t> lastOffset;
        int blockRetries = 0;
        std::string console;  // since the line's last unit ended; the newest bytes only
    };

    const records::UnitKind kind_;
    std::string job_;
    std::map<int, Unit> units_;
    std::map<int, std::weak_ptr<UpgradeLineInfo>> watched_;
};

}  // namespace VelmarToolSet
