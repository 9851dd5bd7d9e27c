#pragma once
// Writing a whole file so that it is either complete or not there at all: every file the
// programs write (packages, factory data text, settings) goes through here, so a full
// disk or a lost folder never leaves a cut-short file or destroys the one it replaces.
#include <string>
#include <string_view>

#include "platform/file_failure.h"

namespace VelmarToolSet {

// The fixed texts of a writer's failures; the path and the system's reason follow them.
struct FileWriteTexts {
    const char* cannotCreate;  // no new file can be made in the target's folder
    const char* cannotWrite;   // writing, flushing to disk, closing or renaming failed
};

// Makes `bytes` the whole content of `path`: written into a temporary file in the same
// folder, flushed to disk and renamed over `path` only when complete. A replaced file
// keeps its permissions; a symbolic link is followed, so the file it names is replaced.
// On any failure throws FileFailure("<text>: <path>: <reason>"); the old file is then
// as it was and no temporary file is left.
void WriteFileAtomically(const std::string& path, std::string_view bytes, const FileWriteTexts& texts);

// The folder a file at `path` would be written into ("." for a bare name).
std::string FolderOf(const std::string& path);

// Makes and removes a temporary file in the folder of `path`, so that a caller can learn
// before long work whether its result could be saved there. Throws
// FileFailure("error: Cannot Create File", folder, reason) when it cannot.
void CheckFolderTakesNewFiles(const std::string& path);

}  // namespace VelmarToolSet
