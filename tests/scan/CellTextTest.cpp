#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <random>
#include <string>

#include "base/DisplayText.h"
#include "support/NamedCase.h"
#include "tools/scan/CellText.h"

namespace korvat::scan {
namespace {

using korvat::testing::PrintTo;
using namespace std::string_literals;

struct EscapeCase {
    const char* name;
    std::string bytes;
    const char* terminal;  // EscapedCellText
    const char* json;      // JsonStringLiteral
};

class CellTextCases : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(CellTextCases, TerminalText) {
    EXPECT_EQ(EscapedCellText(GetParam().bytes), GetParam().terminal);
}

TEST_P(CellTextCases, JsonString) {
    EXPECT_EQ(JsonStringLiteral(GetParam().bytes), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CellTextCases,
    ::testing::Values(
        EscapeCase{"Plain", "lobby-cam 2", "lobby-cam 2", R"("lobby-cam 2")"},
        EscapeCase{"Empty", "", "", R"("")"},
        EscapeCase{"ColourSequence", "\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)",
                   R"("\u001b[31mred\u001b[0m")"},
        EscapeCase{"CarriageReturnOverwrites", "ok\rEVIL", R"(ok\x0dEVIL)", R"("ok\u000dEVIL")"},
        EscapeCase{"TabAndNewline", "a\tb\nc", R"(a\x09b\x0ac)", R"("a\u0009b\u000ac")"},
        EscapeCase{"Nul", "a\0b"s, R"(a\x00b)", R"("a\u0000b")"},
        EscapeCase{"BellAndBackspace", "\a\b", R"(\x07\x08)", R"("\u0007\u0008")"},
        EscapeCase{"Delete", "x\x7f", R"(x\x7f)", R"("x\u007f")"},
        // Not valid UTF-8, so shown byte for byte as Latin-1: 0x9b is the 8-bit CSI.
        EscapeCase{"EightBitCsi",
                   "\x9b"
                   "31m",
                   R"(\x9b31m)", R"("\u009b31m")"},
        EscapeCase{"Utf8C1", "\xc2\x9b", R"(\x9b)", R"("\u009b")"},
        EscapeCase{"Utf8Kept", "K\xc3\xb6rvat \xe2\x9c\x93", "K\xc3\xb6rvat \xe2\x9c\x93",
                   "\"K\xc3\xb6rvat \xe2\x9c\x93\""},
        EscapeCase{"Latin1ShownAsUtf8", "caf\xe9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        EscapeCase{"BackslashAndQuote", R"(a\b"c)", R"(a\\b"c)", R"("a\\b\"c")"},
        EscapeCase{"OscTitle", "\x1b]0;pwned\x07", R"(\x1b]0;pwned\x07)",
                   R"("\u001b]0;pwned\u0007")"}),
    korvat::testing::kCaseName);

// Whatever a device sends, the terminal text holds no control character and the JSON string
// parses back to exactly the text korvat's window shows.
TEST(CellText, AnyBytesGiveSafeTerminalTextAndValidJson) {
    std::mt19937 random(12);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(static_cast<std::size_t>(length(random)), '\0');
        for (char& b : bytes)
            b = static_cast<char>(byte(random));
        if (round < 256) bytes = std::string(1, static_cast<char>(round));

        const QString terminal = QString::fromUtf8(EscapedCellText(bytes));
        for (const char32_t codePoint : terminal.toUcs4()) {
            ASSERT_FALSE(codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f))
                << "raw control U+" << std::hex << unsigned(codePoint) << " in round " << round;
        }

        const std::string document = "[" + JsonStringLiteral(bytes) + "]";
        QJsonParseError error{};
        const QJsonDocument parsed =
            QJsonDocument::fromJson(QByteArray::fromStdString(document), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << document;
        EXPECT_EQ(parsed.array().at(0).toString(), DisplayText(bytes)) << document;
    }
}

}  // namespace
}  // namespace korvat::scan
