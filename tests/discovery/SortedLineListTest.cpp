#include <gtest/gtest.h>

#include "support/NamedCase.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/Failure.h"
#include "base/LineComparison.h"
#include "discovery/PollHistory.h"
#include "discovery/SortedLineList.h"

namespace korvat {
namespace {

using testing::PrintTo;

using namespace std::string_literals;

std::string Render(const SortedLineList& list) {
    std::string text;
    for (int i = 0; i < list.count(); ++i) {
        if (i > 0) text += " | ";
        text += list.lineAt(i).view();
    }
    return text;
}

SortedLineList ListOf(const std::vector<std::string>& lines) {
    SortedLineList list;
    for (const std::string& line : lines)
        list.add(line);
    return list;
}

struct OrderCase {
    const char* name;
    std::vector<std::string> added;
    const char* expected;
};

class SortedLineListOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SortedLineListOrder, KeepsLinesInCaseInsensitiveOrder) {
    EXPECT_EQ(Render(ListOf(GetParam().added)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortedLineListOrder,
    ::testing::Values(
        OrderCase{"AddressesSortAsText",
                  {"192.168.1.20,x", "192.168.1.2,x", "192.168.1.10,x"},
                  "192.168.1.10,x | 192.168.1.2,x | 192.168.1.20,x"},
        OrderCase{"CommaBeforeDotBeforeDigits",
                  {"10.0.0.50,a", "10.0.0.5.1,a", "10.0.0.5,a"},
                  "10.0.0.5,a | 10.0.0.5.1,a | 10.0.0.50,a"},
        OrderCase{"PrefixFirst",
                  {"10.0.0.5,abc", "10.0.0.5,ab", "10.0.0.5,"},
                  "10.0.0.5, | 10.0.0.5,ab | 10.0.0.5,abc"},
        OrderCase{"LettersIgnoreCase", {"1,b", "1,C", "1,A"}, "1,A | 1,b | 1,C"},
        OrderCase{"DuplicatesKept", {"1,dev", "1,dev", "1,DEV"}, "1,dev | 1,dev | 1,DEV"},
        OrderCase{"StoredUpToNul", {"1,ab\0cd"s, "1,\0zz"s}, "1, | 1,ab"},
        OrderCase{"ReadsBetweenAddsStaySorted", {"3,a", "1,a", "2,a"}, "1,a | 2,a | 3,a"}),
    testing::kCaseName);

TEST(SortedLineList, ReadsBetweenAddsMergeNewLinesIntoPlace) {
    SortedLineList list = ListOf({"2,b", "4,d"});
    ASSERT_EQ(list.find("4,D"), 1);
    list.add("3,c");
    list.add("1,a");
    EXPECT_EQ(Render(list), "1,a | 2,b | 3,c | 4,d");
    EXPECT_EQ(list.count(), 4);
}

// Lines made to meet where the order is easy to get wrong: long common heads (past the first 16
// bytes too), letters that differ only in case, bytes above 127, prefixes of one another, and
// duplicates. Added in batches with reads between them, the list must stand as a stable sort of
// everything added would put it.
TEST(SortedLineList, StandsAsAStableSortOfEverythingAddedWould) {
    std::mt19937 random(15192);
    const std::string alphabet = "aAbB.,09\x80\xe4";
    const std::string heads[] = {"", "10.0.0.1,", "10.0.0.1,MS1,dev-",
                                 "10.0.0.1,MS1,DEV-0001-hall,"};
    std::vector<std::string> added;
    SortedLineList list;
    for (int batch = 0; batch < 6; ++batch) {
        for (int i = 0; i < 400; ++i) {
            std::string line = heads[random() % std::size(heads)];
            const std::size_t length = random() % 8;
            for (std::size_t k = 0; k < length; ++k)
                line += alphabet[random() % alphabet.size()];
            if (line.empty()) line = "1";
            list.add(line);
            added.push_back(line);
        }
        std::vector<std::string> expected = added;
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return CompareIgnoringCase(a, b) < 0;
        });
        ASSERT_EQ(list.count(), static_cast<int>(expected.size()));
        for (int i = 0; i < list.count(); ++i) {
            ASSERT_EQ(list.lineAt(i).view(), expected[static_cast<std::size_t>(i)])
                << "batch " << batch << ", line " << i;
        }
    }
}

TEST(SortedLineList, SharesABufferOnlyWithTheSameBytes) {
    SortedLineList list = ListOf({"1,dev", "2,x"});
    const SharedText same("1,dev");
    const SharedText other_case("1,DEV");
    EXPECT_FALSE(list.shareBuffer(0, other_case));
    EXPECT_FALSE(list.lineAt(0).sharesBufferWith(other_case));
    EXPECT_TRUE(list.shareBuffer(0, same));
    EXPECT_TRUE(list.lineAt(0).sharesBufferWith(same));
    EXPECT_EQ(Render(list), "1,dev | 2,x");
    EXPECT_EQ(list.textBytes(), 8u);
}

struct FindCase {
    const char* name;
    std::vector<std::string> lines;
    std::string text;
    int expected;
};

class SortedLineListFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(SortedLineListFind, GivesLowestEqualIndexOrMinusOne) {
    EXPECT_EQ(ListOf(GetParam().lines).find(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortedLineListFind,
    ::testing::Values(FindCase{"EmptyList", {}, "10.0.0.5,dev", -1},
                      FindCase{"PrefixIsNoMatch", {"10.0.0.5,dev"}, "10.0.0.5,", -1},
                      FindCase{"LongerIsNoMatch", {"10.0.0.5,dev"}, "10.0.0.5,devx", -1},
                      FindCase{"CaseIgnored", {"10.0.0.5,dev"}, "10.0.0.5,DEV", 0},
                      FindCase{"LowestOfDuplicates", {"1,a", "2,dev", "2,DEV", "3,a"}, "2,Dev", 1},
                      FindCase{"TextCutAtNul", {"1,a", "2,b"}, "2,b\0junk"s, 1}),
    testing::kCaseName);

TEST(SortedLineList, LineAtOutsideBoundsFails) {
    const SortedLineList list = ListOf({"1,a"});
    for (int index : {-1, 1}) {
        try {
            list.lineAt(index);
            ADD_FAILURE() << "no failure for " << index;
        } catch (const ListError& failure) {
            EXPECT_EQ(failure.what(), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}

std::string RenderHistory(const PollHistory& history) {
    return "[" + Render(history.ListBox1) + "] [" + Render(history.ListBox2) + "] [" +
           Render(history.ListBox3) + "] [" + Render(history.ListBox4) + "] [" +
           Render(history.ListBox5) + "] [" + Render(history.ListBox6) + "]";
}

TEST(PollHistory, AgeingMovesEveryPollOneStepAndDropsTheOldest) {
    PollHistory history;
    history.ListBox1 = ListOf({"1,a", "1,a"});
    history.ListBox2 = ListOf({"2,b"});
    history.ListBox4 = ListOf({"4,d"});
    history.ListBox5 = ListOf({"5,e"});
    history.ListBox6 = ListOf({"6,merged"});

    history.age();
    EXPECT_EQ(RenderHistory(history), "[] [1,a | 1,a] [2,b] [] [4,d] [6,merged]");
    history.ListBox1.add("7,new");
    history.age();
    EXPECT_EQ(RenderHistory(history), "[] [7,new] [1,a | 1,a] [2,b] [] [6,merged]");
    for (int poll = 0; poll < 5; ++poll)
        history.age();
    EXPECT_EQ(RenderHistory(history), "[] [] [] [] [] [6,merged]");
}

TEST(PollHistory, LineStoredInPollKIsInListBox5AtPollKPlus4AndGoneAtKPlus5) {
    PollHistory history;
    history.ListBox1.add("10.0.0.7,dev");
    for (int poll = 1; poll <= 4; ++poll)
        history.age();
    EXPECT_EQ(history.ListBox5.find("10.0.0.7,dev"), 0);
    history.age();
    EXPECT_EQ(RenderHistory(history), "[] [] [] [] [] []");
}

}  // namespace
}  // namespace korvat
