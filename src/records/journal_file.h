#pragma once
// A small file beside the records file that several processes append to and take from,
// one at a time: each holds the file's exclusive lock while it works on it. A process
// that dies lets go of its lock. A file removed by the one holding the lock is never
// written to afterwards by another that opened it just before: on Linux that one opens
// the file again; on Windows the file is emptied instead of removed.
#include <memory>
#include <stdexcept>
#include <string>

namespace records {

// "<file>: <reason>", the reason in the system's words.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JournalFile {
public:
    // Opens `path` and takes its lock, waiting for another holder for a bounded time.
    // `create`: makes the file when it is missing; else null when there is none.
    // Throws JournalError.
    static std::unique_ptr<JournalFile> Open(const std::string& path, bool create);
    ~JournalFile();  // lets go of the lock
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Appends the bytes at the end and flushes them to the disk before it returns.
    void Append(const std::string& bytes);
    // The whole file.
    std::string ReadAll();
    // Removes the file (still locked until this object goes); on Windows, empties it.
    void Remove();

private:
    struct Handle;
    JournalFile(std::string path, std::unique_ptr<Handle> handle);
    [[noreturn]] void Fail(const std::string& doing) const;

    std::string path_;
    std::unique_ptr<Handle> handle_;
};

}  // namespace records
