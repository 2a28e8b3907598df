#pragma once

namespace korvat {

// Start-up to shut-down: names the program, builds the main window, reports a failed start
// and runs the event loop. Returns the exit code: 0 after the window was closed, 1 after a
// failed start.
int RunApplication(int argc, char** argv);

}  // namespace korvat
