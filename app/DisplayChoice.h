#pragma once

#include <optional>
#include <string>

namespace korvat {

// What the environment says about the displays a window could go to.
struct DisplayEnvironment {
    std::string qpaPlatform;     // QT_QPA_PLATFORM: the user's own choice of Qt platform
    std::string x11Display;      // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
};

DisplayEnvironment CurrentDisplayEnvironment();

// The Qt platforms to try, in order, or nothing when the user chose with QT_QPA_PLATFORM. Only
// displays the environment names are tried, and an X display (XWayland on a Wayland desktop
// included) first: there the window manager keeps the fixed-size window from being maximised
// and lets it be centred. Wayland is the fallback.
std::optional<std::string> PreferredPlatforms(const DisplayEnvironment& environment);

// Sets what Qt reads when the application object starts: the platforms above, and no title bar
// drawn by Qt itself on Wayland (it always offers to maximise, which the fixed-size window
// cannot be; compositors that draw window frames themselves honour the fixed size). Must run
// before the application object exists.
void ApplyDisplayChoice(const DisplayEnvironment& environment);

// The one line printed when no window can be opened at all.
std::string NoDisplayMessage(const std::string& program, const DisplayEnvironment& environment);

}  // namespace korvat
