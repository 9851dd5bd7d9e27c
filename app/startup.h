#pragma once
// What start-up does between building the toolkit and showing the main window, kept
// apart from the application object so that window tests can run it.
#include <optional>
#include <string>
#include <vector>

class UpgraderFrame;

// Registers the XPM, PNG, JPEG and GIF image handlers.
void AddImageHandlers();

// Builds the main window and the hidden printing window; loads the settings from
// `configPath` into TheConfig (any failure is ignored: defaults, or what was read before
// the error, stay); attaches both windows to every line; ticks the selected lines
// (all of them when no selection was saved); restores Auto Restart and a valid baud
// rate; keeps production records where KeepRecordsIn said; with exactly one word after the program name, adds that file and, if it
// loaded, starts upgrading. Returns the main window, not yet shown.
// The production records file of the window started next (nullopt: no records); the
// command line's --records and --no-records decide it.
void KeepRecordsIn(std::optional<std::string> path);

UpgraderFrame* StartApplication(const std::string& configPath, const std::vector<std::string>& commandLine);
