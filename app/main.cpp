// software-loader [--port DEVICE]... [--simulate N] [FILE]
//
// --port picks the serial devices instead of the discovered ones (line i is the i-th
// --port); --simulate N runs N simulated receivers on pseudo-terminals instead. Every
// other word goes to the window program, where exactly one FILE is added and upgraded
// at once on the ticked ports.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <wx/app.h>
#include <wx/init.h>

#include "app/app.h"
#include "protocol/pccom_line_manager.h"
#include "sim/simulated_line_manager.h"

wxIMPLEMENT_APP_NO_MAIN(RavenflasherApp);

int main(int argc, char** argv) {
    CLI::App options{"Upgrades satellite receivers over serial ports.\n"
                     "software-loader [--port DEVICE]... [--simulate N] [FILE]"};
    std::vector<std::string> ports;
    int simulated = 0;
    options.add_option("--port", ports, "Serial device to use instead of the discovered ports (repeatable)")
        ->allow_extra_args(false);  // one device per --port, so a FILE after it stays a FILE
    options.add_option("--simulate", simulated, "Run N simulated receivers on pseudo-terminals")
        ->check(CLI::Range(1, 64))
        ->excludes("--port");
    options.allow_extras();  // FILE and toolkit options go on to the window program
    try {
        options.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return options.exit(e);
    }

    // The receivers must outlive every line that talks to them: kept until main returns,
    // when the window has closed and every line is idle.
    std::vector<std::unique_ptr<VelmarToolSet::SimulatedReceiver>> receivers;
    try {
        if (simulated > 0)
            receivers = VelmarToolSet::InstallSimulatedLineManager(simulated);
        else if (!ports.empty())
            VelmarToolSet::InstallLineManager(std::make_shared<VelmarToolSet::PCCOMLineManager>(ports));
    } catch (const std::exception& e) {
        std::cerr << "software-loader: " << e.what() << '\n';
        return 1;
    }

    // The window program sees the program name and the words left over.
    std::vector<std::string> words{argv[0]};
    for (const std::string& word : options.remaining()) words.push_back(word);
    std::vector<char*> wordPointers;
    for (std::string& word : words) wordPointers.push_back(word.data());
    wordPointers.push_back(nullptr);
    int wordCount = static_cast<int>(words.size());

    wxApp::SetInstance(new RavenflasherApp(words));
    return wxEntry(wordCount, wordPointers.data());
}
