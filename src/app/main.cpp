// software-loader [--port DEVICE]... [--simulate N] [--baud RATE] [--records PATH | --no-records]
//                 [--station NAME] [--records-server URL] [--version] [FILE]
//
// --port picks the serial devices instead of the discovered ones (line i is the i-th
// --port); --simulate N runs N simulated receivers on pseudo-terminals instead.
// --baud RATE starts the window at that rate, and the simulated receivers keep to it
// (without it they answer at full speed).
// --records PATH keeps the production records in that SQLite file instead of the default
// one, --no-records keeps none. --station names this station in its records and the title
// (default: line.conf's, else the host name); --records-server sends the records on to the
// line's PostgreSQL server. A line.conf that cannot be read is a usage error. Every other
// word goes to the window program, where exactly one FILE is added and upgraded at once on
// the ticked ports.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <wx/app.h>
#include <wx/init.h>

#include "app/app.h"
#include "app/starting_console.h"
#include "app/startup.h"
#include "platform/open_files_limit.h"
#include "platform/program_arguments.h"
#include "platform/program_version.h"
#include "session/port_options.h"
#include "session/records_options.h"
#include "sim/demo_receiver.h"
#include "sim/simulated_line_manager.h"

wxIMPLEMENT_APP_NO_MAIN(RavenflasherApp);

namespace {

// `receivers` keeps the simulated receivers, if any, for the caller.
int RunWindowProgram(int argc, char** argv,
                     std::vector<std::unique_ptr<VelmarToolSet::SimulatedReceiver>>& receivers) {
    CLI::App options{"Upgrades satellite receivers over serial ports.\n"
                     "software-loader [--port DEVICE]... [--simulate N] [--baud RATE] [FILE]"};
    VelmarToolSet::PortOptions portOptions;
    portOptions.AddOptions(options);
    portOptions.AddBaudOption(options, "the saved one");
    VelmarToolSet::RecordsOptions recordsOptions;
    recordsOptions.AddOptions(options);
    // Answered before the window program starts, so it needs no display.
    options.set_version_flag("--version", platform::VersionText("software-loader"));
    options.allow_extras();  // FILE and toolkit options go on to the window program
    // The parser takes C strings; they point into `arguments`, which outlives the parse.
    std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    std::vector<char*> argumentPointers;
    for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
    try {
        options.parse(static_cast<int>(argumentPointers.size()), argumentPointers.data());
    } catch (const CLI::ParseError& e) {
        ReachStartingConsole();
        return options.exit(e) == 0 ? 0 : 2;  // 2: usage, as software-loader-cli
    }

    StartupChoices choices;
    choices.recordsPath = recordsOptions.RecordsPath();
    choices.baudRate = portOptions.baudRate;
    try {
        choices.line = recordsOptions.Line();
    } catch (const records::LineSettingsError& e) {  // before any port starts, as a usage error
        ReachStartingConsole();
        std::cerr << "software-loader: " << e.what() << '\n';
        return 2;
    }
    SetStartupChoices(std::move(choices));

    // 0 without --baud: full speed. The window's list is built later, so its receivers
    // take one image each.
    const VelmarToolSet::ReceiverOptions simulation = VelmarToolSet::DemoReceiverOptions(portOptions.baudRate, 1);
    receivers = VelmarToolSet::InstallPortLines(portOptions.simulate, portOptions.ports, portOptions.deviceRoot,
                                                simulation);

    // The window program sees the program name and the words left over.
    std::vector<std::string> words{arguments.empty() ? std::string("software-loader") : arguments[0]};
    for (const std::string& word : options.remaining()) words.push_back(word);
    std::vector<char*> wordPointers;
    for (std::string& word : words) wordPointers.push_back(word.data());
    wordPointers.push_back(nullptr);
    int wordCount = static_cast<int>(words.size());

    wxApp::SetInstance(new RavenflasherApp(words));
    return wxEntry(wordCount, wordPointers.data());
}

int FailAtTheEdge(const std::string& error) {
    ReachStartingConsole();
    std::cerr << "software-loader: " << error << std::endl;
    return 1;
}

}  // namespace

// Whatever fails, at set-up or in the window (which hands its exceptions on to here),
// ends the program with one line that says what, and exit code 1.
int main(int argc, char** argv) {
    platform::RaiseOpenFilesLimit();
    // The receivers must outlive every line that talks to them: kept until main returns,
    // when the window has closed and every line is idle.
    std::vector<std::unique_ptr<VelmarToolSet::SimulatedReceiver>> receivers;
    std::string error;
    try {
        return RunWindowProgram(argc, argv, receivers);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unexpected error";
    }
    // A failure in the window may leave lines running: their receivers stay until the end.
    for (auto& receiver : receivers) static_cast<void>(receiver.release());
    return FailAtTheEdge(error);
}
