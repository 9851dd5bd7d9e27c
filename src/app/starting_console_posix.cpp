#include "app/starting_console.h"

void ReachStartingConsole() {}
