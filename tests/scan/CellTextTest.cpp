#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <random>
#include <string>

#include <QChar>

#include "base/DisplayText.h"
#include "scan/CellText.h"
#include "support/NamedCase.h"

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
                   R"("\u001b]0;pwned\u0007")"},
        // Characters that reorder or hide the text around them are shown by their code.
        EscapeCase{"RightToLeftOverride",
                   "\xe2\x80\xae"
                   "evil",
                   R"(\u202eevil)", R"("\u202eevil")"},
        EscapeCase{"ZeroWidthSpace",
                   "a\xe2\x80\x8b"
                   "b",
                   R"(a\u200bb)", R"("a\u200bb")"},
        EscapeCase{"RightToLeftMark", "a\xe2\x80\x8f", R"(a\u200f)", R"("a\u200f")"},
        EscapeCase{"Isolate",
                   "\xe2\x81\xa6"
                   "x\xe2\x81\xa9",
                   R"(\u2066x\u2069)", R"("\u2066x\u2069")"},
        EscapeCase{"LineAndParagraphSeparator",
                   "a\xe2\x80\xa8"
                   "b\xe2\x80\xa9",
                   R"(a\u2028b\u2029)", R"("a\u2028b\u2029")"},
        EscapeCase{"ByteOrderMarkWithin",
                   "a\xef\xbb\xbf"
                   "b",
                   R"(a\ufeffb)", R"("a\ufeffb")"},
        EscapeCase{"SoftHyphen",
                   "a\xc2\xad"
                   "b",
                   R"(a\xadb)", R"("a\u00adb")"},
        EscapeCase{"TagBeyondTheBasicPlane", "\xf3\xa0\x80\x81", R"(\U000e0001)",
                   R"("\udb40\udc01")"},
        // Without a width the terminal would guess; JSON keeps it.
        EscapeCase{"Unassigned", "\xcd\xb8", R"(\u0378)", "\"\xcd\xb8\""},
        // Wide, combining and emoji characters are shown; only their widths differ.
        EscapeCase{"WideCombiningAndEmoji",
                   "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9 e\xcc\x81 \xf0\x9f\x93\xb7",
                   "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9 e\xcc\x81 \xf0\x9f\x93\xb7",
                   "\"\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9 e\xcc\x81 \xf0\x9f\x93\xb7\""}),
    korvat::testing::kCaseName);

class AsciiCellText : public ::testing::TestWithParam<EscapeCase> {};

// For a terminal that takes no UTF-8 every byte of the shown text from 0x80 up is escaped,
// since 0x80-0x9F would be C1 controls there; the text itself is the one korvat shows.
TEST_P(AsciiCellText, TerminalText) {
    EXPECT_EQ(EscapedCellText(GetParam().bytes, Charset::Ascii), GetParam().terminal);
}

TEST_P(AsciiCellText, JsonString) {
    EXPECT_EQ(JsonStringLiteral(GetParam().bytes, Charset::Ascii), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiCellText,
    ::testing::Values(
        EscapeCase{"Plain", R"(lobby-cam\2)", R"(lobby-cam\\2)", R"("lobby-cam\\2")"},
        EscapeCase{"Utf8", "K\xc3\xb6rvat", R"(K\xc3\xb6rvat)", R"("K\u00f6rvat")"},
        EscapeCase{"Latin1ShownAsUtf8", "caf\xe9", R"(caf\xc3\xa9)", R"("caf\u00e9")"},
        EscapeCase{"EightBitCsi",
                   "\x9b"
                   "6n",
                   R"(\xc2\x9b6n)", R"("\u009b6n")"},
        EscapeCase{"Utf8C1", "\xc2\x85", R"(\xc2\x85)", R"("\u0085")"},
        EscapeCase{"Emoji", "\xf0\x9f\x93\xb7", R"(\xf0\x9f\x93\xb7)", R"("\ud83d\udcf7")"},
        EscapeCase{"RightToLeftOverride",
                   "\xe2\x80\xae"
                   "x",
                   R"(\xe2\x80\xaex)", R"("\u202ex")"},
        EscapeCase{"ControlAmongUtf8", "\x1b\xc3\xb6", R"(\x1b\xc3\xb6)", R"("\u001b\u00f6")"}),
    korvat::testing::kCaseName);

struct WidthCase {
    const char* name;
    std::string bytes;
    std::size_t columns;  // the cells the terminal text takes
};

class CellColumns : public ::testing::TestWithParam<WidthCase> {};

// Columns are counted in terminal cells, as the C library's wcwidth counts them.
TEST_P(CellColumns, AsTheTerminalShowsThem) {
    std::string text;
    EXPECT_EQ(AppendEscapedCellText(text, GetParam().bytes, Charset::Utf8), GetParam().columns);
    EXPECT_EQ(DisplayColumns(text), GetParam().columns) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CellColumns,
    ::testing::Values(WidthCase{"Ascii", "dev-001", 7}, WidthCase{"Escaped", "a\x1b", 5},
                      WidthCase{"Latin", "K\xc3\xb6rvat", 6},
                      WidthCase{"Wide", "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9-1", 8},
                      WidthCase{"Combining", "cafe\xcc\x81", 4},
                      WidthCase{"Emoji",
                                "\xf0\x9f\x93\xb7"
                                "cam",
                                5},
                      WidthCase{"ZeroWidthSpaceEscaped",
                                "a\xe2\x80\x8b"
                                "b",
                                8}),
    korvat::testing::kCaseName);

// A cut keeps whole characters: never half of a wide one, and a combining mark stays with
// the character it marks.
TEST(CellText, ACutAtAWidthKeepsWholeCharacters) {
    const std::string wide = "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9";  // 6 cells
    EXPECT_EQ(BytesWithinColumns(wide, 6), 9u);
    EXPECT_EQ(BytesWithinColumns(wide, 5), 6u);
    EXPECT_EQ(BytesWithinColumns(wide, 1), 0u);
    EXPECT_EQ(BytesWithinColumns("cafe\xcc\x81!", 4), 6u);
    EXPECT_EQ(BytesWithinColumns("abcdef", 3), 3u);
    EXPECT_EQ(BytesWithinColumns("", 3), 0u);
}

// Reads terminal text back: \\ is a backslash, \xNN, \uNNNN and \UNNNNNNNN a character.
std::u32string Unescaped(const std::string& text) {
    std::u32string out;
    const std::u32string codePoints = QString::fromUtf8(text).toStdU32String();
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
        if (codePoints[i] != U'\\') {
            out += codePoints[i];
            continue;
        }
        const char32_t kind = codePoints.at(++i);
        if (kind == U'\\') {
            out += kind;
            continue;
        }
        const std::size_t digits = kind == U'x' ? 2 : kind == U'u' ? 4 : 8;
        std::string hex;
        for (std::size_t k = 0; k < digits; ++k)
            hex += static_cast<char>(codePoints.at(++i));
        out += static_cast<char32_t>(std::stoul(hex, nullptr, 16));
    }
    return out;
}

// Whatever characters a device sends, the terminal shows only characters with a width and no
// formatting of their own, and its text reads back to exactly the text korvat's window shows.
TEST(CellText, AnyCharactersGiveShownTextThatReadsBack) {
    std::mt19937 random(15);
    std::uniform_int_distribution<int> length(0, 12);
    // Mostly the planes where text and its format characters live.
    std::uniform_int_distribution<std::uint32_t> low(0, 0x3000);
    std::uniform_int_distribution<std::uint32_t> any(0, 0x10ffff);
    for (int round = 0; round < 3000; ++round) {
        std::u32string characters;
        for (int k = length(random); k > 0; --k) {
            const char32_t codePoint = round % 4 == 0 ? any(random) : low(random);
            if (codePoint >= 0xd800 && codePoint <= 0xdfff) continue;
            characters += codePoint;
        }
        const std::string bytes = QString::fromStdU32String(characters).toStdString();
        const std::string terminal = EscapedCellText(bytes);
        for (const char32_t codePoint : QString::fromUtf8(terminal).toStdU32String()) {
            const auto category = QChar::category(codePoint);
            ASSERT_GE(CharacterCells(codePoint), 0) << "U+" << std::hex << unsigned(codePoint);
            ASSERT_NE(category, QChar::Other_Format) << "U+" << std::hex << unsigned(codePoint);
            ASSERT_NE(category, QChar::Separator_Line);
            ASSERT_NE(category, QChar::Separator_Paragraph);
        }
        ASSERT_EQ(Unescaped(terminal), DisplayText(bytes).toStdU32String()) << terminal;

        const std::string ascii = EscapedCellText(bytes, Charset::Ascii);
        for (const char byte : ascii) {
            ASSERT_TRUE(byte >= 0x20 && byte < 0x7f) << ascii;
        }
        const std::string document = "[" + JsonStringLiteral(bytes, Charset::Ascii) + "]";
        const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromStdString(document));
        ASSERT_EQ(parsed.array().at(0).toString(), DisplayText(bytes)) << document;
    }
}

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
