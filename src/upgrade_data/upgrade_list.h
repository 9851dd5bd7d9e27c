#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "upgrade_data/upgrade_buf.h"

namespace VelmarToolSet {

class Observer;

// AddFile's refusal of a file the list holds already.
class FileAlreadyAdded : public std::invalid_argument {
public:
    FileAlreadyAdded() : std::invalid_argument("File has been added") {}
};

// The ordered images that one upgrade run sends. A copy shares the same buffers and
// starts with no observers.
class UpgradeList {
public:
    UpgradeList() = default;
    UpgradeList(const UpgradeList& other) : Buffers(other.Buffers) {}
    UpgradeList& operator=(const UpgradeList& other) {
        Buffers = other.Buffers;
        return *this;
    }

    std::vector<Observer*> Observers;
    std::vector<UpgradeBufPtr> Buffers;

    unsigned Count() const { return static_cast<unsigned>(Buffers.size()); }
    UpgradeBufPtr At(int index) const { return Buffers[static_cast<size_t>(index)]; }

    // Called once for every earlier buffer of the same data type; AddFile goes on after
    // it returns. The window shows "Warning: File of that DataType has been added before"
    // (caption "Adding Fie Warning") from it.
    using WarningHook = std::function<void(const std::string& text, const std::string& caption)>;
    WarningHook OnWarning;

    // Loads a package and inserts it (BOOTER first, SYSCONFIG right behind it, others at
    // the end). Returns its position. Throws std::invalid_argument "File has been added" /
    // "Invalid Rs232 File"; file errors pass through.
    int AddFile(const std::string& path);

    // Replaces the buffers with those of a saved-list text archive and notifies.
    // Throws ArchiveError "invalid signature", "unsupported version", "stream error"
    // (also for a string longer than the bytes left) or "item count too large" (more
    // items than bytes left); the buffers read before the error stay and nobody is
    // notified. Empty items are left out, so the list never holds an empty pointer.
    // Throws std::ios_base::failure "error: Cannot Open File" if unreadable.
    void LoadArchiveFile(const std::string& path);
    void LoadArchive(std::istream& in);

    void NotifyChanged();
};

}  // namespace VelmarToolSet
