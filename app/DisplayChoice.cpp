#include "app/DisplayChoice.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdlib>

namespace korvat {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Shown(const char* name, const std::string& value) {
    return std::string(name) + (value.empty() ? " not set" : "=" + value);
}

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment() {
    return {Variable("QT_QPA_PLATFORM"), Variable("DISPLAY"), Variable("WAYLAND_DISPLAY")};
}

std::optional<std::string> PreferredPlatforms(const DisplayEnvironment& environment) {
    if (!environment.qpaPlatform.empty()) return std::nullopt;
    std::string platforms;
    if (!environment.x11Display.empty()) platforms = "xcb";
    if (!environment.waylandDisplay.empty())
        platforms += platforms.empty() ? "wayland" : ";wayland";
    // With no display named no window can open; X11's attempt fails without probing for
    // sockets or printing messages of its own.
    return platforms.empty() ? "xcb" : platforms;
}

void ApplyDisplayChoice(const DisplayEnvironment& environment) {
    if (const std::optional<std::string> platforms = PreferredPlatforms(environment)) {
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platforms));
    }
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION")) {
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", QByteArrayLiteral("1"));
    }
}

std::string NoDisplayMessage(const std::string& program, const DisplayEnvironment& environment) {
    std::string message = program + ": cannot open its window: no display could be reached (" +
                          Shown("DISPLAY", environment.x11Display) + ", " +
                          Shown("WAYLAND_DISPLAY", environment.waylandDisplay);
    if (!environment.qpaPlatform.empty()) {
        message += ", " + Shown("QT_QPA_PLATFORM", environment.qpaPlatform);
    }
    return message + ")";
}

}  // namespace korvat
