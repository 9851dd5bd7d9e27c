/*
 * Builds the Wine command lines that the end-to-end tests run, and lends those tests COM ports by
 * making symbolic links inside the prefix. The tool and the prefix both come from environment
 * variables. ComPortLink claims a free name by creating it, while ListedComPorts reuses fixed
 * names and so takes an exclusive lock before it touches them.
 */
#include "support/wine_cli.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sl_test {

namespace {

// An unset variable reads as empty, so callers have one case to test and no null pointer reaches
// std::string.
std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string DosDevices() { return Setting("WINEPREFIX") + "/dosdevices"; }

// Numbers the tests take for their own ports: above the ones the prefix lists.
constexpr int kFirstLinkNumber = 30;
constexpr int kLastLinkNumber = 99;

}  // namespace

std::string WineSkipReason() {
    const std::string cli = Setting("SL_WINDOWS_CLI");
    const std::string prefix = Setting("WINEPREFIX");
    if (cli.empty() || prefix.empty())
        return "the Windows tool is not tested here: set SL_WINDOWS_CLI (software-loader-cli.exe) and WINEPREFIX "
               "(a prefix readied by scripts/windows/wine-test-prefix.sh, its wineserver running)";
    return "";
}

ProgramCall WindowsProgramCall(const std::string& program, const std::vector<std::string>& args) {
    ProgramCall call;
    call.program = "wine";
    call.args = {program};
    call.args.insert(call.args.end(), args.begin(), args.end());
    call.environment = {"WINEDEBUG=-all"};
    call.outputEndsAtExit = true;
    return call;
}

ProgramCall WindowsCliCall(const std::vector<std::string>& args) {
    return WindowsProgramCall(Setting("SL_WINDOWS_CLI"), args);
}

CliResult RunWindowsCli(const std::vector<std::string>& args, std::chrono::milliseconds guard) {
    return RunProgram(WindowsCliCall(args), guard);
}

std::string WindowsPath(const std::string& path) {
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

ComPortLink::ComPortLink(const std::string& device) {
    for (int number = kFirstLinkNumber; number <= kLastLinkNumber; ++number) {
        const std::string link = DosDevices() + "/com" + std::to_string(number);
        // Making the link is also the claim: symlink fails on an existing name, so two tests
        // cannot both get com30.
        if (symlink(device.c_str(), link.c_str()) == 0) {
            name_ = "COM" + std::to_string(number);
            link_ = link;
            return;
        }
        // Only a taken name is worth another number; after a different error the name stays empty.
        if (errno != EEXIST) return;
    }
}

ComPortLink::~ComPortLink() {
    if (!link_.empty()) unlink(link_.c_str());
}

ListedComPorts::ListedComPorts(const std::vector<std::string>& devices)
    : folder_(Setting("WINEPREFIX") + "/sl-ports") {
    if (devices.size() > static_cast<size_t>(kCount)) {
        problem_ = "only " + std::to_string(kCount) + " ports are listed";
        return;
    }
    // Closed on exec, since a child that inherited the descriptor would keep the lock alive after
    // this object closes it.
    lock_ = open((folder_ + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Waits here while another test holds the ports.
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
        problem_ = folder_ + " is missing: ready the prefix with scripts/windows/wine-test-prefix.sh";
        return;
    }
    // Links left by a run that was killed would make symlink fail below.
    PointNowhere();
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string link = folder_ + "/com" + std::to_string(kFirst + static_cast<int>(i));
        if (symlink(devices[i].c_str(), link.c_str()) != 0) problem_ = "cannot make the link " + link;
    }
}

ListedComPorts::~ListedComPorts() {
    if (lock_ < 0) return;
    // The links must go while the lock is held, or they could be the next holder's.
    PointNowhere();
    close(lock_);  // and with it the lock
}

void ListedComPorts::PointNowhere() const {
    for (int i = 0; i < kCount; ++i) unlink((folder_ + "/com" + std::to_string(kFirst + i)).c_str());
}

}  // namespace sl_test
