// Running a command on Windows: CreateProcessW with a quoted command line, and a job
// object that holds the command and everything it starts, so that one call kills them all.
#include "keyconv/process_runner.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/windows_text.h"

namespace VelmarToolSet {

namespace {

using platform::SystemErrorText;
using platform::WideFromUtf8;

// How often a running command is looked at; short beside any tool's run time.
constexpr DWORD kPollIntervalMs = 10;

// Exit codes from this value up are exceptions (NTSTATUS errors), not a program's own status.
constexpr DWORD kFirstExceptionCode = 0xC0000000;

// Closes a handle when it goes; empty for a null or invalid handle.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (handle_) ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }

    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

// A job that kills every process in it once its last handle closes, so that even a
// runner that ends abnormally leaves no command running. 0 or the error code.
DWORD MakeKillOnCloseJob(Handle& job) {
    job = Handle(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return ::GetLastError();
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return ::GetLastError();
    return 0;
}

// An inheritable copy of `handle` for the child, or of the null device when this
// process has no such handle (a windowed program has no standard output).
Handle InheritableCopy(HANDLE handle, HANDLE nullDevice) {
    if (!handle || handle == INVALID_HANDLE_VALUE) handle = nullDevice;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return Handle();
    return Handle(copy);
}

// The child's three standard handles: input from the null device, output and errors
// where this process's go. Only these are inherited (see ChildStartup).
struct StandardHandles {
    Handle input;
    Handle output;
    Handle errors;

    // 0 or the error code.
    DWORD Prepare() {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        input = Handle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr));
        if (!input) return ::GetLastError();
        output = InheritableCopy(::GetStdHandle(STD_OUTPUT_HANDLE), input.Get());
        if (!output) return ::GetLastError();
        errors = InheritableCopy(::GetStdHandle(STD_ERROR_HANDLE), input.Get());
        if (!errors) return ::GetLastError();
        return 0;
    }
};

// The start-up block with a list of the handles the child inherits: without the list
// every inheritable handle of this process would go to the child, also those that
// other threads open meanwhile (a serial port held by a line, for instance).
class ChildStartup {
public:
    ChildStartup() = default;
    ~ChildStartup() {
        if (attributesReady_) ::DeleteProcThreadAttributeList(info_.lpAttributeList);
    }
    ChildStartup(const ChildStartup&) = delete;
    ChildStartup& operator=(const ChildStartup&) = delete;

    // 0 or the error code.
    DWORD Prepare(const StandardHandles& standard) {
        inherited_[0] = standard.input.Get();
        inherited_[1] = standard.output.Get();
        inherited_[2] = standard.errors.Get();
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributeMemory_.reset(new char[size]);
        info_.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeMemory_.get());
        if (!::InitializeProcThreadAttributeList(info_.lpAttributeList, 1, 0, &size)) return ::GetLastError();
        attributesReady_ = true;
        if (!::UpdateProcThreadAttribute(info_.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited_,
                                         sizeof inherited_, nullptr, nullptr))
            return ::GetLastError();

        info_.StartupInfo.cb = sizeof info_;
        info_.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        info_.StartupInfo.wShowWindow = SW_HIDE;  // a program that opens a window anyway keeps it hidden
        info_.StartupInfo.hStdInput = inherited_[0];
        info_.StartupInfo.hStdOutput = inherited_[1];
        info_.StartupInfo.hStdError = inherited_[2];
        return 0;
    }
    STARTUPINFOW* Get() { return &info_.StartupInfo; }

private:
    STARTUPINFOEXW info_{};
    HANDLE inherited_[3]{};
    std::unique_ptr<char[]> attributeMemory_;
    bool attributesReady_ = false;
};

// 0 when `path` is a folder, else why it cannot be entered.
DWORD FolderError(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
}

// Why the command could not be started, from CreateProcessW's error code.
std::string StartFailureText(DWORD error, const std::string& workingFolder) {
    // The folder is named whatever CreateProcessW tripped over first.
    if (!workingFolder.empty()) {
        if (const DWORD folderError = FolderError(workingFolder))
            return "cannot enter folder " + workingFolder + ": " + SystemErrorText(folderError);
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
        return "not found";
    if (error == ERROR_ACCESS_DENIED || error == ERROR_BAD_EXE_FORMAT) return "not executable";
    return "cannot start: " + SystemErrorText(error);
}

std::string EndText(DWORD exitCode) {
    if (exitCode < kFirstExceptionCode) return "exited with status " + std::to_string(exitCode);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(exitCode));
    return std::string("ended with exception ") + hex;
}

// Kills the job's every process and waits until the command itself has ended.
void KillJob(HANDLE job, HANDLE process) {
    ::TerminateJobObject(job, 1);
    ::WaitForSingleObject(process, INFINITE);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& workingFolder,
                         std::chrono::milliseconds timeLimit, const std::atomic<bool>* stop) {
    ProcessResult result;
    if (arguments.empty()) {
        result.error = "no command";
        return result;
    }
    const std::string command = CommandLineText(arguments);
    // No file name holds a quote, and the program name has no way to escape one.
    if (arguments[0].find('"') != std::string::npos) {
        result.error = command + ": not found";
        return result;
    }

    StandardHandles standard;
    ChildStartup startup;
    Handle job;
    DWORD error = standard.Prepare();
    if (!error) error = startup.Prepare(standard);
    if (!error) error = MakeKillOnCloseJob(job);
    if (error) {
        result.error = command + ": cannot start: " + SystemErrorText(error);
        return result;
    }

    // Suspended until it is in the job, so that nothing it starts can escape the job.
    std::wstring commandLine = WideFromUtf8(WindowsCommandLine(arguments));
    const std::wstring folder = WideFromUtf8(workingFolder);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), startup.Get(), &started)) {
        result.error = command + ": " + StartFailureText(::GetLastError(), workingFolder);
        return result;
    }
    const Handle process(started.hProcess);
    const Handle thread(started.hThread);
    const bool inJob = ::AssignProcessToJobObject(job.Get(), process.Get());
    if (!inJob || ::ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        result.error = command + ": cannot start: " + SystemErrorText(::GetLastError());
        ::TerminateProcess(process.Get(), 1);
        ::WaitForSingleObject(process.Get(), INFINITE);
        return result;
    }
    result.started = true;

    // Polled rather than blocked on, so that the time limit and `stop` are seen.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    for (;;) {
        const DWORD waited = ::WaitForSingleObject(process.Get(), kPollIntervalMs);
        if (waited == WAIT_OBJECT_0) break;
        if (waited == WAIT_FAILED) {
            result.error = command + ": cannot wait for it: " + SystemErrorText(::GetLastError());
            KillJob(job.Get(), process.Get());
            return result;
        }
        const bool stopAsked = stop && stop->load();
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (stopAsked || late) {
            KillJob(job.Get(), process.Get());
            result.error = command + ": " + CutShortText(stopAsked, timeLimit);
            return result;
        }
    }
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(process.Get(), &exitCode)) {
        result.error = command + ": cannot read its exit code: " + SystemErrorText(::GetLastError());
        return result;
    }
    // Whatever it started and left running goes with the job's handle.
    if (exitCode < kFirstExceptionCode) result.exitCode = static_cast<int>(exitCode);
    if (result.exitCode != 0) result.error = command + ": " + EndText(exitCode);
    return result;
}

}  // namespace VelmarToolSet
