#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/windows_text.h"
#include "records/journal_file.h"

namespace records {

namespace {

// How long Open waits for another process's lock: a merge or an append takes milliseconds.
constexpr std::chrono::seconds kLockWait{3};

std::string SystemError(const std::string& path, const std::string& doing, DWORD error) {
    return path + ": " + doing + ": " + platform::SystemErrorText(error);
}

}  // namespace

struct JournalFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);  // also lets go of the lock
    }
};

JournalFile::JournalFile(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

JournalFile::~JournalFile() = default;

void JournalFile::Fail(const std::string& doing) const { throw JournalError(SystemError(path_, doing, GetLastError())); }

std::unique_ptr<JournalFile> JournalFile::Open(const std::string& path, bool create) {
    const auto giveUpAt = std::chrono::steady_clock::now() + kLockWait;
    auto handle = std::make_unique<Handle>();
    handle->file = CreateFileW(platform::WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (!create && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) return nullptr;
        throw JournalError(SystemError(path, "cannot open", error));
    }
    OVERLAPPED whole{};
    while (!LockFileEx(handle->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                       &whole)) {
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            throw JournalError(SystemError(path, "cannot lock", error));
        if (std::chrono::steady_clock::now() >= giveUpAt)
            throw JournalError(path + ": cannot lock: another program holds it");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::unique_ptr<JournalFile>(new JournalFile(path, std::move(handle)));
}

void JournalFile::Append(const std::string& bytes) {
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(handle_->file, end, nullptr, FILE_END)) Fail("cannot write");
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(handle_->file, bytes.data() + done, chunk, &written, nullptr)) Fail("cannot write");
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            Fail("cannot write");
        }
        done += written;
    }
    if (!FlushFileBuffers(handle_->file)) Fail("cannot write");
}

std::string JournalFile::ReadAll() {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle_->file, start, nullptr, FILE_BEGIN)) Fail("cannot read");
    std::string text;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle_->file, buffer, sizeof buffer, &got, nullptr)) Fail("cannot read");
        if (got == 0) return text;
        text.append(buffer, got);
    }
}

void JournalFile::Remove() {
    // Emptied, not removed: a file removed here lingers while another holds it open, and
    // that one, waiting for the lock, would then write into a file that is going away.
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle_->file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_->file))
        Fail("cannot empty");
}

}  // namespace records
