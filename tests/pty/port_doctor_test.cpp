// The port doctor on pseudo-terminals standing in for adapters, in a made-up device tree
// with a made-up /proc: why a port cannot be opened, and what to do.
#include <grp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/pccom_line_manager.h"
#include "protocol/upgrade_line.h"
#include "serial/pccom.h"
#include "serial/port_doctor.h"
#include "serial/proc_open_files_posix.h"
#include "session/upgrade_session.h"
#include "sim/pty_pair.h"
#include "support/case_name.h"
#include "support/device_tree.h"
#include "support/hardware_flow_control.h"
#include "support/temp_folder.h"

using namespace VelmarToolSet;

namespace {

// Builds a small device tree and /proc in a temporary folder, with a real pseudo-terminal as the
// adapter, and asks the doctor for its verdict. Each test first links a device name to the
// terminal or another target, then adds the processes said to hold it, and last passes that name
// and Root() to the diagnosis. Root() leads the search for holders to the made-up /proc, so
// programs running on the machine don't affect the result. The open itself meets a real device, so
// locks and terminal settings are genuine.
class PortDoctorTest : public ::testing::Test {
protected:
    std::string Root() const { return folder_.Path(); }
    // The line manager is shared by the whole process. Putting in an empty one keeps the lines of
    // one test, whose folder and terminal are about to go, out of the next.
    void TearDown() override { InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<PortIdentity>{})); }

    // Must stay above tree_, which is built from its path and is destroyed before it.
    sl_test::TempFolder folder_;
    sl_test::DeviceTree tree_{folder_.Path()};
    PtyPair adapter_;  // the adapter's tty: the slave side
};

// One row of the table: how to build the tree, and what the diagnosis must say. The tree is built
// by a function because the terminal's path is known only once the fixture exists.
struct DoctorCase {
    const char* what;
    // Builds the tree and returns the name to diagnose.
    std::function<std::string(sl_test::DeviceTree&, const std::string& pty)> setUp;
    PortProblem kind;
    // Each text must occur somewhere in the message. An empty list checks nothing, so the wording
    // is left open for that row.
    std::vector<std::string> inProblem;
    std::vector<std::string> inAdvice;
};

// Each row runs in a fixture of its own, so processes and links of one row can't show up in
// another.
class PortDoctorCases : public PortDoctorTest, public ::testing::WithParamInterface<DoctorCase> {};

TEST_P(PortDoctorCases, SaysWhyAndWhatToDo) {
    const DoctorCase& c = GetParam();
    const std::string name = c.setUp(tree_, adapter_.SlavePath());
    const PortDiagnosis diagnosis = DiagnosePort(name, Root());
    EXPECT_EQ(diagnosis.kind, c.kind) << diagnosis.OneLine();
    // The verdict carries the name it was asked about, even when that is a link to another path.
    EXPECT_EQ(diagnosis.device, name);
    for (const auto& text : c.inProblem) EXPECT_NE(diagnosis.problem.find(text), std::string::npos) << diagnosis.problem;
    for (const auto& text : c.inAdvice) EXPECT_NE(diagnosis.advice.find(text), std::string::npos) << diagnosis.advice;
    EXPECT_LE(diagnosis.problem.size(), 60u) << "fits a status cell";
    EXPECT_EQ(diagnosis.OneLine().rfind(name + ": ", 0), 0u);
}

const DoctorCase kCases[] = {
    {"an adapter nobody holds",
     [](sl_test::DeviceTree& tree, const std::string& pty) { return tree.LinkDevice("ttyUSB0", pty); },
     PortProblem::None, {}, {}},
    {"held by ModemManager",
     [](sl_test::DeviceTree& tree, const std::string& pty) {
         // The process is given the link's own path, the same name the doctor is asked about.
         const std::string device = tree.LinkDevice("ttyUSB0", pty);
         tree.AddProcess(1234, "ModemManager", 3, device);
         return device;
     },
     PortProblem::Busy, {"ModemManager", "PID 1234"}, {"systemctl", "ModemManager"}},
    {"held by another program, found by the device its link leads to",
     [](sl_test::DeviceTree& tree, const std::string& pty) {
         // Here the two names differ: the process holds the terminal's path while the doctor is
         // asked about the by-path link, so a match needs the link to be followed.
         tree.AddProcess(77, "minicom", 5, pty);
         return tree.AddByPath("pci-0000:00:14.0-usb-0:2:1.0-port0", pty);
     },
     PortProblem::Busy, {"minicom", "PID 77"}, {"close minicom"}},
    {"by-path link of an adapter that was pulled",
     [](sl_test::DeviceTree& tree, const std::string&) {
         // Nothing creates ttyUSB9 in this tree, so the link exists but leads nowhere and opening
         // it gives ENOENT.
         return tree.AddByPath("pci-0000:00:14.0-usb-0:2:1.0-port0", "../../ttyUSB9");
     },
     PortProblem::Vanished, {std::strerror(ENOENT)}, {"plug"}},
    {"a regular file",
     [](sl_test::DeviceTree& tree, const std::string&) {
         const std::string file = tree.Root() + "/notes.txt";
         // The row adds no device or process, so it makes sure of the folder itself before writing
         // into it.
         std::filesystem::create_directories(tree.Root());
         FILE* f = std::fopen(file.c_str(), "w");
         if (f) std::fclose(f);
         return file;
     },
     PortProblem::NotATty, {"not a serial port"}, {"/dev/ttyUSB0"}},
    {"a character device that is no terminal",
     [](sl_test::DeviceTree& tree, const std::string&) { return tree.LinkDevice("ttyUSB0", "/dev/null"); },
     PortProblem::NotATty, {"not a serial port"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Doctor, PortDoctorCases, ::testing::ValuesIn(kCases), sl_test::CaseNameFromWhat());

// No process is added to the made-up /proc, so the verdict can't come from a list of holders: it
// comes from the exclusive open of holder. Once that is closed, the same question gets a usable
// port.
TEST_F(PortDoctorTest, PortLockedByAnotherLineIsBusy) {
    const std::string device = tree_.LinkDevice("ttyUSB0", adapter_.SlavePath());
    PCCOM holder(115200, device);
    ASSERT_TRUE(holder.Open()) << holder.LastError();
    const PortDiagnosis diagnosis = DiagnosePort(device, Root());
    EXPECT_EQ(diagnosis.kind, PortProblem::Busy) << diagnosis.OneLine();
    holder.Close();
    EXPECT_TRUE(DiagnosePort(device, Root()).Usable());
}

TEST_F(PortDoctorTest, HardwareFlowControlLeftOnIsUsableButWarnedAbout) {
    const std::string device = tree_.LinkDevice("ttyUSB0", adapter_.SlavePath());
    // Asked before the setting is changed, to show that the warning below comes from the flow
    // control and not from the terminal as such.
    const PortDiagnosis plain = DiagnosePort(device, Root());
    EXPECT_EQ(plain.warning, "");
    EXPECT_EQ(plain.OneLine(), device + ": ok");

    // Set through the terminal's own path, then seen through the link, as both lead to the same
    // device.
    ASSERT_TRUE(sl_test::SwitchHardwareFlowControlOn(adapter_.SlavePath()));  // as `stty crtscts` leaves it

    const PortDiagnosis flowControl = DiagnosePort(device, Root());
    EXPECT_TRUE(flowControl.Usable()) << "it opens; whether CTS comes depends on the cable";
    EXPECT_NE(flowControl.warning.find("hardware flow control (CRTSCTS) is on"), std::string::npos)
        << flowControl.warning;
    EXPECT_NE(flowControl.warning.find("a 3-wire cable never raises it"), std::string::npos) << flowControl.warning;
    // The command names the device as the user gave it, so it can be copied as it stands.
    EXPECT_EQ(flowControl.advice, "switch it off: stty -F " + device + " -crtscts");
    EXPECT_EQ(flowControl.OneLine().rfind(device + ": ok, but hardware flow control", 0), 0u) << flowControl.OneLine();
}

// The group named in the advice is read from the file itself. That is checked with dialout where
// the system allows it, and then with whatever group the file has.
TEST_F(PortDoctorTest, PermissionDeniedNamesTheDevicesGroup) {
    // A plain file will do here: DiagnoseOpenError is handed the error number, so the verdict
    // rests on the file's owner, group and mode.
    const std::string file = folder_.Write("ttyUSB0", "");
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);  // the group may read and write: joining it helps
    // Root opens anything: give the group through the open() result instead.
    if (const struct group* dialout = ::getgrnam("dialout")) {
        // A user ID of -1 tells chown to leave the owner alone.
        if (::chown(file.c_str(), static_cast<uid_t>(-1), dialout->gr_gid) == 0) {
            const PortDiagnosis diagnosis = DiagnoseOpenError(file, EACCES, Root());
            EXPECT_EQ(diagnosis.kind, PortProblem::PermissionDenied);
            EXPECT_EQ(diagnosis.problem, "permission denied (group dialout)");
            EXPECT_EQ(diagnosis.advice, "add your user to the dialout group, then log in again");
        }
    }
    struct stat info {};
    // Read after the possible chown, so that it gives the group the file has now.
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    const struct group* owner = ::getgrgid(info.st_gid);
    // A group ID without a name on this system is shown as its number.
    const std::string group = owner ? owner->gr_name : std::to_string(info.st_gid);
    const PortDiagnosis diagnosis = DiagnoseOpenError(file, EACCES, Root());
    EXPECT_EQ(diagnosis.kind, PortProblem::PermissionDenied) << diagnosis.OneLine();
    EXPECT_EQ(diagnosis.advice, "add your user to the " + group + " group, then log in again");
}

// A device whose group may not read and write it (root:root 0600, as udev leaves a port
// no rule gave a group) is only for its owner: joining its group would not help.
TEST_F(PortDoctorTest, PermissionDeniedOnADeviceOnlyItsOwnerMayUse) {
    const std::string file = folder_.Write("ttyUSB0", "");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    const struct passwd* entry = ::getpwuid(info.st_uid);
    // An owner without an account name is called by number, for example "user 1234".
    const std::string owner = entry ? entry->pw_name : "user " + std::to_string(info.st_uid);
    // None of these modes lets the group both read and write. 0640 is the close one: the group may
    // read, but a serial port needs writing too, so joining the group still wouldn't help.
    for (const mode_t mode : {mode_t(0600), mode_t(0), mode_t(0640)}) {
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        // Root opens anything: the open() result is given instead.
        const PortDiagnosis diagnosis = ::geteuid() == 0 ? DiagnoseOpenError(file, EACCES, Root()) : DiagnosePort(file, Root());
        EXPECT_EQ(diagnosis.kind, PortProblem::PermissionDenied) << diagnosis.OneLine();
        EXPECT_EQ(diagnosis.problem, "permission denied (only " + owner + " may use it)") << std::oct << mode;
        EXPECT_EQ(diagnosis.advice.rfind("run as " + owner + ", or give the device the dialout group", 0), 0u)
            << diagnosis.advice;
        // Guards against advice to join a group called after the owner.
        EXPECT_EQ(diagnosis.advice.find(" group " + owner), std::string::npos) << diagnosis.advice;
    }
}

// The kernel keeps 15 characters of a program's name; the command line has it whole.
TEST_F(PortDoctorTest, HolderIsNamedByItsWholeCommandName) {
    const std::string device = tree_.LinkDevice("ttyUSB0", adapter_.SlavePath());
    struct Case {
        int pid;
        const char* comm;
        std::string cmdline;  // "" = no cmdline file (a kernel thread, an unreadable one)
        const char* named;
    };
    // The lengths are given because a string built from a plain literal would stop at its first
    // zero byte; "/usr/bin/software-loader-cli", "upgrade" and their two zeros make 28 + 1 + 7 + 1
    // = 37. The command line replaces the short name only if that name fills all 15 characters and
    // the command's base name begins with it. So 101 and 105 get the long name, 103 keeps the
    // short one because "other" doesn't match, and 104 because "minicom" has just 7 characters and
    // can't have been cut.
    const Case cases[] = {
        {101, "software-loader", std::string("/usr/bin/software-loader-cli\0upgrade\0", 37), "software-loader-cli"},
        {102, "software-loader", "", "software-loader"},
        {103, "software-loader", std::string("/usr/bin/other\0", 15), "software-loader"},
        {104, "minicom", std::string("/usr/bin/minicom-wrapper\0", 25), "minicom"},
        {105, "abcdefghijklmno", std::string("abcdefghijklmnopqrstuvwxyz", 26), "abcdefghijklmnopqrstuvwxyz"},
    };
    for (const Case& c : cases) {
        // Comes before the cmdline file is written, since opening a file for writing doesn't
        // create the folder it lies in.
        tree_.AddProcess(c.pid, c.comm, 3, device);
        if (!c.cmdline.empty())
            std::ofstream(Root() + "/proc/" + std::to_string(c.pid) + "/cmdline", std::ios::binary) << c.cmdline;
    }
    const std::vector<PortHolder> holders = FindPortHolders(device, Root());
    ASSERT_EQ(holders.size(), std::size(cases));
    // Holders come in rising PID order and the table is written in that order, so the same index
    // means the same process.
    for (size_t i = 0; i < holders.size(); ++i) EXPECT_EQ(holders[i].program, cases[i].named) << cases[i].pid;
    // With five holders, the one-line problem names the one with the lowest PID.
    EXPECT_EQ(DiagnosePort(device, Root()).problem, "in use by software-loader-cli (PID 101)");
}

// The program on the master side of a pseudo-terminal is the line's far end (a simulated
// receiver, a network serial server), not a competitor, even when it holds the slave too.
TEST_F(PortDoctorTest, ThePseudoTerminalsFarEndIsNoHolder) {
    const std::string slave = adapter_.SlavePath();
    // The number at the end of the slave's path, 7 for /dev/pts/7, is the terminal's index.
    const int index = std::stoi(slave.substr(slave.rfind('/') + 1));
    // Adds a descriptor on /dev/ptmx to a process. That path is the same for every master, so the
    // tty-index line in fdinfo is what tells which terminal it belongs to.
    auto addMaster = [&](int pid, int fd, int ttyIndex) {
        tree_.AddProcess(pid, "socat", fd, "/dev/ptmx");
        std::filesystem::create_directories(Root() + "/proc/" + std::to_string(pid) + "/fdinfo");
        std::ofstream(Root() + "/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd))
            << "pos:\t0\nflags:\t02\nmnt_id:\t23\nino:\t89\ntty-index:\t" << ttyIndex << "\n";
    };
    tree_.AddProcess(50, "socat", 4, slave);  // master and slave: the far end
    addMaster(50, 3, index);
    // Holding a master is no excuse in itself: its index is one higher, so this process is a rival
    // for the slave under test.
    tree_.AddProcess(51, "socat", 4, slave);  // the master of another pseudo-terminal: a holder
    addMaster(51, 3, index + 1);
    tree_.AddProcess(52, "cat", 0, slave);  // a holder
    addMaster(53, 3, index);                // the master alone holds no slave
    const std::vector<PortHolder> holders = FindPortHolders(slave, Root());
    // PID 50 drops out because its master has the slave's index, and 53 because it doesn't hold
    // the slave.
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0].pid, 51);
    EXPECT_EQ(holders[1].pid, 52);
}

TEST_F(PortDoctorTest, FindsEveryHolderButThisProcess) {
    const std::string device = tree_.LinkDevice("ttyUSB0", adapter_.SlavePath());
    // One holder has the link open and the other the terminal behind it. The higher PID is added
    // first, so the order expected below comes from sorting.
    tree_.AddProcess(300, "minicom", 4, device);
    tree_.AddProcess(20, "ModemManager", 9, adapter_.SlavePath());
    // This process's real PID is entered as a holder to show that it is left out.
    tree_.AddProcess(static_cast<int>(::getpid()), "software-loader", 3, device);
    tree_.AddProcess(21, "bash", 1, "/dev/pts/999999");
    const std::vector<PortHolder> holders = FindPortHolders(device, Root());
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0].pid, 20);
    EXPECT_EQ(holders[0].program, "ModemManager");
    EXPECT_EQ(holders[1].pid, 300);
    EXPECT_EQ(holders[1].program, "minicom");
}

// Ports opened together share one look at /proc, but never one that began before they
// asked: a program that took the port since the last look is still found, by every line.
TEST_F(PortDoctorTest, AHolderThatCameSinceTheLastLookIsFoundByEveryone) {
    const std::string device = tree_.LinkDevice("ttyUSB0", adapter_.SlavePath());
    // An earlier look that found nothing: if its result were used again, the process added next
    // would be overlooked.
    ASSERT_TRUE(FindPortHolders(device, Root()).empty());
    tree_.AddProcess(300, "minicom", 4, device);
    // Sized before the threads start, so the elements stay in place and each thread writes just
    // its own.
    std::vector<std::vector<PortHolder>> found(16);
    std::vector<std::thread> lines;
    for (auto& holders : found) lines.emplace_back([&] { holders = FindPortHolders(device, Root()); });
    for (std::thread& line : lines) line.join();
    for (const auto& holders : found) {
        ASSERT_EQ(holders.size(), 1u);
        EXPECT_EQ(holders[0].program, "minicom");
    }
    // The same again for a single caller, after a round of shared looks.
    tree_.AddProcess(301, "screen", 5, device);
    EXPECT_EQ(FindPortHolders(device, Root()).size(), 2u);
}

TEST_F(PortDoctorTest, OpenFailureReasonGivesTheDoctorsVerdict) {
    const std::string pulled = tree_.AddByPath("pci-0000:00:14.0-usb-0:3:1.0-port0", "../../ttyUSB9");
    const std::string device = tree_.LinkDevice("ttyUSB0", adapter_.SlavePath());
    InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{pulled, device}, Root()));

    const std::string gone = OpenFailureReason(0);
    EXPECT_EQ(gone.rfind(": " + pulled + ": gone (", 0), 0u) << gone;
    EXPECT_NE(gone.find("plug the adapter in again"), std::string::npos) << gone;

    EXPECT_EQ(OpenFailureReason(1), "") << "it opens";
    PCCOM otherLine(115200, device);
    ASSERT_TRUE(otherLine.Open());
    const std::string busy = OpenFailureReason(1);
    EXPECT_EQ(busy.rfind(": " + device + ": in use by another program", 0), 0u) << busy;

    // A failure that has passed by the time anyone asks (the other program ended, descriptors
    // were freed): the worker's own attempt still says why.
    otherLine.Close();
    const std::string passed = device + ": cannot open: too many open files (limit 20)";
    TheLineManager().Line(1)->SetOpenFailure(passed);
    EXPECT_EQ(OpenFailureReason(1), ": " + passed);
}

// Holders are told apart as devices, not by name: a chroot's or a container's own devpts
// numbers its terminals from 0 as ours does.
TEST(DeviceIdentity, SameDeviceNumberIsTheSameDeviceButForPseudoTerminalsOfAnotherDevpts) {
    const auto charDevice = [](unsigned major, unsigned minor, dev_t filesystem) {
        struct stat info {};
        info.st_mode = S_IFCHR | 0620;
        info.st_rdev = makedev(major, minor);
        info.st_dev = filesystem;
        return info;
    };
    const dev_t ourDevpts = 25, chrootDevpts = 44, devtmpfs = 5, chrootDisk = 2049;
    struct Case {
        const char* what;
        struct stat ours;
        struct stat theirs;
        bool same;
    } cases[] = {
        {"/dev/pts/0 of one devpts", charDevice(136, 0, ourDevpts), charDevice(136, 0, ourDevpts), true},
        {"/dev/pts/0 of a chroot's own devpts", charDevice(136, 0, ourDevpts), charDevice(136, 0, chrootDevpts), false},
        {"another terminal of the same devpts", charDevice(136, 0, ourDevpts), charDevice(136, 1, ourDevpts), false},
        {"a terminal numbered past 1048575 (major 137)", charDevice(137, 3, ourDevpts),
         charDevice(137, 3, chrootDevpts), false},
        {"an adapter's node in a chroot's own /dev", charDevice(188, 0, devtmpfs), charDevice(188, 0, chrootDisk), true},
        {"another adapter", charDevice(188, 0, devtmpfs), charDevice(188, 1, devtmpfs), false},
    };
    for (const Case& c : cases) {
        const auto ours = DeviceIdentityOf(c.ours);
        const auto theirs = DeviceIdentityOf(c.theirs);
        ASSERT_TRUE(ours && theirs) << c.what;
        EXPECT_EQ(*ours == *theirs, c.same) << c.what;
    }
    struct stat file {};
    file.st_mode = S_IFREG | 0644;
    EXPECT_FALSE(DeviceIdentityOf(file)) << "a regular file is no device";
}

// Run in a child: a mount namespace of its own with a new devpts instance on /dev/pts, as
// a chroot with its own devpts has; there it opens that instance's terminal `number`
// (its /dev/pts/<number>, the name of our adapter) and hands it to a grandchild that holds
// only that slave (so it cannot pass for the far end). Writes the grandchild's pid and
// descriptor to `report`, or -1 when the system does not allow it; the grandchild holds
// on until `hold` is closed.
[[noreturn]] void HoldTheSameNameInAnotherDevpts(int number, int report, int hold) {
    const auto fail = [report] {
        const int failed[2] = {-1, -1};
        (void)!::write(report, failed, sizeof failed);
        ::_exit(0);
    };
    // Our adapter's descriptors came along with the fork: holding them, the holder would hold our port.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != report && fd != hold) ::close(fd);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,mode=0620") != 0)
        fail();
    std::vector<int> masters;
    int slave = -1;
    for (int n = 0; n <= number && slave < 0; ++n) {
        const int master = ::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
        unsigned index = 0;
        int unlock = 0;
        if (master < 0 || ::ioctl(master, TIOCGPTN, &index) != 0 || ::ioctl(master, TIOCSPTLCK, &unlock) != 0) fail();
        masters.push_back(master);
        if (static_cast<int>(index) == number)
            slave = ::open(("/dev/pts/" + std::to_string(number)).c_str(), O_RDWR | O_NOCTTY);
    }
    if (slave < 0) fail();
    const pid_t holder = ::fork();
    if (holder == 0) {
        for (int master : masters) ::close(master);
        const int held[2] = {static_cast<int>(::getpid()), slave};
        (void)!::write(report, held, sizeof held);
        char byte = 0;
        (void)!::read(hold, &byte, 1);
        ::_exit(0);
    }
    ::close(hold);
    ::close(slave);
    int status = 0;
    if (holder > 0) ::waitpid(holder, &status, 0);
    ::_exit(0);
}

TEST_F(PortDoctorTest, ATerminalOfTheSameNameInAnotherDevptsIsNoHolder) {
    const std::string slave = adapter_.SlavePath();
    const int number = PseudoTerminalIndex(slave);
    ASSERT_GE(number, 0) << slave;
    int report[2], hold[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        HoldTheSameNameInAnotherDevpts(number, report[1], hold[0]);
    }
    ::close(report[1]);
    ::close(hold[0]);
    int held[2] = {-1, -1};
    const bool reported = ::read(report[0], held, sizeof held) == static_cast<ssize_t>(sizeof held);
    ::close(report[0]);
    std::string linkText;
    if (reported && held[0] > 0) {
        char text[256] = {};
        const std::string link = "/proc/" + std::to_string(held[0]) + "/fd/" + std::to_string(held[1]);
        if (::readlink(link.c_str(), text, sizeof text - 1) > 0) linkText = text;
    }
    std::vector<PortHolder> holders;
    if (!linkText.empty()) holders = FindPortHolders(slave);
    ::close(hold[1]);  // the holder ends
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!reported || held[0] <= 0) GTEST_SKIP() << "no mount namespace with a devpts of its own here (needs root)";
    ASSERT_EQ(linkText, slave) << "by its name, the other program holds our adapter";
    for (const PortHolder& holder : holders)
        EXPECT_NE(holder.pid, held[0]) << "a terminal of another devpts counted as our port: " << InUseBy(holder);
}

// A port that finds no descriptor: the limit is named (the program raised it as far as it may).
TEST_F(PortDoctorTest, NoDescriptorLeftNamesTheLimit) {
    const PortDiagnosis diagnosis = DiagnoseOpenError(adapter_.SlavePath(), EMFILE, Root());
    EXPECT_EQ(diagnosis.problem.rfind("too many open files (limit ", 0), 0u) << diagnosis.problem;
    EXPECT_NE(diagnosis.advice.find("ulimit -Hn"), std::string::npos) << diagnosis.advice;
}

}  // namespace
