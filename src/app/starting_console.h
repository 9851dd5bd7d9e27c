#pragma once
// Where the window program's few printed lines go (--version, --help, usage errors).

// Windows: the window program is a GUI-subsystem program, which the system starts without
// standard output unless the output is redirected (a file or a pipe, which are kept). This
// attaches to the console of the program that started it, when there is one, and points
// standard output and error that have nowhere to go at it. Nothing to do on Linux. Call it
// only right before printing: attached, the console's Ctrl-C and closing reach the window.
void ReachStartingConsole();
