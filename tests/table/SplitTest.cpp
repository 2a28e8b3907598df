#include "table/Split.h"

#include <algorithm>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/Failure.h"

namespace korvat {
namespace {

// The rows write the double quote as ^, so that they read like the texts they stand for.
std::string Quoted(std::string text) {
    std::replace(text.begin(), text.end(), '^', '"');
    return text;
}

std::string Rendered(const FieldList& fields) {
    std::string shown;
    for (int i = 0; i < fields.count(); ++i) {
        if (i > 0) shown += ' ';
        shown += '[' + fields.at(i) + ']';
    }
    std::replace(shown.begin(), shown.end(), '"', '^');
    return shown;
}

struct SplitCase {
    const char* name;
    std::string text;
    std::string fields;
};

void PrintTo(const SplitCase& row, std::ostream* os) {
    *os << row.name << ": \"" << row.text << "\"";
}

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, GivesTheFieldsOfTheRowAndNothingLeftFromBefore) {
    FieldList fields;
    Split(',', "stale,stale,stale,stale,stale,stale,stale,stale", fields);

    Split(',', Quoted(GetParam().text), fields);

    EXPECT_EQ(Rendered(fields), GetParam().fields);
}

// The refresh reads the leading fields of a line straight from it, as far as no double quote
// is met; they must be exactly the fields Split gives, whatever comes after them.
TEST_P(SplitTest, LeadingPlainFieldsAreSplitsFields) {
    const std::string text = Quoted(GetParam().text);
    FieldList expected;
    Split(',', text, expected);
    const auto count = static_cast<std::size_t>(expected.count());
    std::string_view pieces[3];
    const LeadingFields leading = PlainFields(',', text, pieces);
    for (std::size_t i = 0; i < leading.count; ++i) {
        EXPECT_EQ(pieces[i], expected.at(static_cast<int>(i))) << "field " << i;
        EXPECT_GE(pieces[i].data(), text.data());
        EXPECT_LE(pieces[i].data() + pieces[i].size(), text.data() + text.size());
    }
    if (leading.whole) {
        EXPECT_EQ(leading.count, count);
    }
    if (text.find('"') == std::string::npos) {
        EXPECT_EQ(leading.count, std::min(count, std::size(pieces)));
        EXPECT_EQ(leading.whole, count <= std::size(pieces));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SplitTest,
    ::testing::Values(
        SplitCase{"PlainPieces", "a,b,c", "[a] [b] [c]"},
        SplitCase{"SpacesAroundPieces", " a , b ", "[ a ] [ b ]"},
        SplitCase{"SpaceAfterComma", "a, b", "[a] [ b]"},
        SplitCase{"TwoCommasInARow", "a,,b", "[a] [] [b]"}, SplitCase{"CommaAtEnd", "a,", "[a] []"},
        SplitCase{"CommaAtStart", ",a", "[] [a]"}, SplitCase{"CommaAlone", ",", "[] []"},
        SplitCase{"EmptyText", "", "[]"}, SplitCase{"TabInsidePiece", "a\tb,c", "[a\tb] [c]"},
        SplitCase{"LineEndAfterLastPiece", "a,b\r\n", "[a] [b\r\n]"},
        SplitCase{"DoubledQuote", "a^^b,c", "[a^b] [c]"},
        SplitCase{"TwoDoubledQuotes", "a^^b^^c,d", "[a^b^c] [d]"},
        SplitCase{"DoubledQuoteAlone", "x,^^,y", "[x] [^] [y]"},
        SplitCase{"QuoteEndsPieceEarly", "a^b,c", "[a] [b^] [c]"},
        SplitCase{"SpaceEndsUnquotedItem", "a^b c,d", "[a] [b] [c^] [d]"},
        SplitCase{"QuotedPiece", "x,^q^,y", "[x] [] [q^^] [y]"},
        SplitCase{"QuotedPieceWithSpace", "x,^b c^,y", "[x] [] [b] [c^^] [y]"},
        SplitCase{"CommaTakenIntoField", "a^,b", "[a^,] [b^]"},
        SplitCase{"DoubledQuoteBeforeComma", "a^^,b", "[a^] [b]"},
        SplitCase{"QuoteAtEnd", "x,a^", "[x] [a]"},
        SplitCase{"DoubledQuoteAtEnd", "x,^^", "[x] [^]"},
        SplitCase{"UnclosedQuoteAtEnd", "x,^", "[x] []"}, SplitCase{"QuoteAlone", "^", "[]"},
        SplitCase{"SixPiecesWithSpaces", " a , b ,c d,  ,\t, f ",
                  "[ a ] [ b ] [c d] [  ] [\t] [ f ]"},
        SplitCase{"SixPiecesOfSpaceOnly", " , , , , , ", "[ ] [ ] [ ] [ ] [ ] [ ]"},
        SplitCase{"SixPiecesOfOtherSpaces", "\r\n,\v\f,\x01,\x1f\x20,\xa0,\t\t",
                  "[\r\n] [\v\f] [\x01] [\x1f\x20] [\xa0] [\t\t]"}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

std::string FailureReading(const FieldList& fields, int index) {
    try {
        (void)fields.at(index);
    } catch (const ListError& error) {
        return error.what();
    }
    return "no failure";
}

TEST(FieldListTest, ReadingOutsideTheFieldsFails) {
    FieldList fields;
    Split(',', "a,b,c", fields);

    EXPECT_EQ(FailureReading(fields, 3), "List index out of bounds (3)");
    EXPECT_EQ(FailureReading(fields, -1), "List index out of bounds (-1)");
}

}  // namespace
}  // namespace korvat
