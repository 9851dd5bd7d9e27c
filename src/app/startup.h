#pragma once
// What start-up does between building the toolkit and showing the main window, kept
// apart from the application object so that window tests can run it.
#include <optional>
#include <string>
#include <vector>

#include "records/line_settings.h"

class UpgraderFrame;

// Registers the XPM, PNG, JPEG and GIF image handlers.
void AddImageHandlers();

// What the command line chose for the window started next.
struct StartupChoices {
    // The production records file; nullopt keeps none (--records, --no-records).
    std::optional<std::string> recordsPath;
    // The baud rate the window starts with instead of the saved one; 0 keeps the saved one (--baud).
    int baudRate = 0;
    // The station's name and the records server: --station and --records-server, else
    // line.conf's (session/records_options.h); the station defaults to the host name. Its
    // problems are printed at start-up.
    records::LineChoice line = records::ChooseLine("", "", {});
};
void SetStartupChoices(StartupChoices choices);

// Builds the main window and the hidden printing window; loads the settings from
// `configPath` into TheConfig (any failure is ignored: defaults, or what was read before
// the error, stay); attaches both windows to every line; ticks the selected lines
// (all of them when no selection was saved); restores Auto Restart and a valid baud
// rate (or takes the one the command line chose); keeps production records where the
// command line said, under the station's name (also in the title) and sent on to the
// records server when one is set; with exactly one word after the program name, adds that file and,
// if it loaded, starts upgrading. Returns the main window, not yet shown.
UpgraderFrame* StartApplication(const std::string& configPath, const std::vector<std::string>& commandLine);
