#include <gtest/gtest.h>

#include <string>

#include "app/ErrorText.h"

namespace korvat {
namespace {

TEST(ErrorBoxText, AppendsADotOnlyAfterACharacterThatSortsAfterDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"Not all bytes sent.", "Not all bytes sent."},
        {"Socket Error # 101\r\nNetwork is unreachable",
         "Socket Error # 101\r\nNetwork is unreachable."},
        {"List index out of bounds (3)", "List index out of bounds (3)"},
        {"ends in a digit 7", "ends in a digit 7."},
        {"ends in a slash/", "ends in a slash/."},
        {"ends in a comma,", "ends in a comma,"},
        {"ends in a dash-", "ends in a dash-"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(ErrorBoxText(message), shown) << message;
}

TEST(StartupFailureReport, NamesKindModulePlaceAndMessage) {
    const void* place = reinterpret_cast<const void*>(std::uintptr_t{0x4a2b});
    EXPECT_EQ(StartupFailureReport("BindError", "korvat", place,
                                   "Could not bind socket. Address and port are already in use."),
              "Exception BindError in module korvat at 0000000000004A2B.\r\n"
              "Could not bind socket. Address and port are already in use.\r\n");
    EXPECT_EQ(StartupFailureReport("SocketError", "korvat", place, "Socket Error # 13\r\nDenied"),
              "Exception SocketError in module korvat at 0000000000004A2B.\r\n"
              "Socket Error # 13\r\nDenied.\r\n");
}

}  // namespace
}  // namespace korvat
