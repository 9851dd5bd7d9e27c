#pragma once
// The Windows build of software-loader-cli run under Wine, for the end-to-end tests in
// tests/wine/. The environment names both: SL_WINDOWS_CLI the .exe, WINEPREFIX a prefix
// readied by scripts/windows/wine-test-prefix.sh whose own wineserver runs. Serial devices of this
// side (simulated receivers on pseudo-terminals) reach the program as COM ports.
#include <chrono>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace sl_test {

// Why the Windows tool cannot be run here, for GTEST_SKIP; "" when it can.
std::string WineSkipReason();

// `PROGRAM.exe ARGS` under Wine, without Wine's debug output; ends when the program does
// (see ProgramCall::outputEndsAtExit).
ProgramCall WindowsProgramCall(const std::string& program, const std::vector<std::string>& args);

// `software-loader-cli.exe ARGS` under Wine (see WindowsProgramCall).
ProgramCall WindowsCliCall(const std::vector<std::string>& args);

// Runs it and waits; a program still running after `guard` is killed (exit code -1).
CliResult RunWindowsCli(const std::vector<std::string>& args,
                        std::chrono::milliseconds guard = std::chrono::seconds(120));

// A path of this side as the Windows program names it: Wine's drive Z: is the root.
std::string WindowsPath(const std::string& path);

// A device mapped into the prefix as a COM port, a link $WINEPREFIX/dosdevices/comN to it
// with N the first number from 30 on that no other test holds (the link is made only when
// the name is free, so tests running at the same time never share one). Removed with this.
class ComPortLink {
public:
    explicit ComPortLink(const std::string& device);
    ~ComPortLink();
    ComPortLink(const ComPortLink&) = delete;
    ComPortLink& operator=(const ComPortLink&) = delete;

    // "COM30"; "" when no number was free.
    const std::string& Name() const { return name_; }
    // As the program shows the port: by the name it opens, "\\.\COM30" (from COM10 on).
    std::string Device() const { return "\\\\.\\" + name_; }

private:
    std::string name_;
    std::string link_;
};

// The COM ports the prefix lists in its registry (HARDWARE\DEVICEMAP\SERIALCOMM), which
// scripts/windows/wine-test-prefix.sh registers once: COM21 to COM24, each standing for a link in
// $WINEPREFIX/sl-ports that this points at a device. Held by one test at a time (a lock
// file), and pointed nowhere again when this goes.
class ListedComPorts {
public:
    static constexpr int kFirst = 21;
    static constexpr int kCount = 4;

    // The first devices.size() ports stand for these devices, the others for nothing.
    explicit ListedComPorts(const std::vector<std::string>& devices);
    ~ListedComPorts();
    ListedComPorts(const ListedComPorts&) = delete;
    ListedComPorts& operator=(const ListedComPorts&) = delete;

    // Why the ports could not be set up ("" when they are).
    const std::string& Problem() const { return problem_; }
    static std::string Name(int index) { return "COM" + std::to_string(kFirst + index); }
    // As the program shows it (see ComPortLink::Device).
    static std::string Device(int index) { return "\\\\.\\" + Name(index); }

private:
    void PointNowhere() const;

    std::string folder_;
    int lock_ = -1;
    std::string problem_;
};

}  // namespace sl_test
