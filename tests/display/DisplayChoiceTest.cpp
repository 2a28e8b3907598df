#include "app/DisplayChoice.h"

#include <gtest/gtest.h>

#include "support/NamedCase.h"

namespace korvat {
namespace {

using korvat::testing::PrintTo;

struct ChoiceCase {
    const char* name;
    DisplayEnvironment environment;
    const char* platforms;  // nullptr: Qt's own choice
    const char* message;
};

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, PicksPlatformsAndExplainsAFailure) {
    const std::optional<std::string> platforms = PreferredPlatforms(GetParam().environment);
    EXPECT_EQ(platforms.value_or("(Qt's choice)"),
              GetParam().platforms ? GetParam().platforms : "(Qt's choice)");
    EXPECT_EQ(NoDisplayMessage("korvat", GetParam().environment), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Choice,
    ::testing::Values(
        ChoiceCase{"XWaylandBeforeWayland",
                   {"", ":0", "wayland-0"},
                   "xcb;wayland",
                   "korvat: cannot open its window: no display could be reached (DISPLAY=:0, "
                   "WAYLAND_DISPLAY=wayland-0)"},
        ChoiceCase{"X11Alone",
                   {"", ":1", ""},
                   "xcb",
                   "korvat: cannot open its window: no display could be reached (DISPLAY=:1, "
                   "WAYLAND_DISPLAY not set)"},
        ChoiceCase{"WaylandAlone",
                   {"", "", "wayland-1"},
                   "wayland",
                   "korvat: cannot open its window: no display could be reached (DISPLAY not "
                   "set, WAYLAND_DISPLAY=wayland-1)"},
        ChoiceCase{"TheUsersChoiceStands",
                   {"wayland", ":0", "wayland-0"},
                   nullptr,
                   "korvat: cannot open its window: no display could be reached (DISPLAY=:0, "
                   "WAYLAND_DISPLAY=wayland-0, QT_QPA_PLATFORM=wayland)"},
        ChoiceCase{"NoDisplayAtAll",
                   {"", "", ""},
                   "xcb",
                   "korvat: cannot open its window: no display could be reached (DISPLAY not "
                   "set, WAYLAND_DISPLAY not set)"}),
    korvat::testing::kCaseName);

}  // namespace
}  // namespace korvat
