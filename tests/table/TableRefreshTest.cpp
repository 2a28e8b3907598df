#include <gtest/gtest.h>

#include "support/NamedCase.h"

#include <QAbstractItemModelTester>
#include <string>
#include <vector>

#include "table/DeviceColumns.h"
#include "table/StringGridModel.h"
#include "table/TableRefresh.h"

namespace korvat {
namespace {

using testing::PrintTo;

using Lines = std::vector<std::string>;

void Fill(SortedLineList& list, const Lines& lines) {
    list.clear();
    for (const std::string& line : lines)
        list.add(line);
}

PollHistory HistoryOf(const Lines& l1, const Lines& l2 = {}, const Lines& l3 = {},
                      const Lines& l4 = {}, const Lines& l5 = {}) {
    PollHistory history;
    Fill(history.ListBox1, l1);
    Fill(history.ListBox2, l2);
    Fill(history.ListBox3, l3);
    Fill(history.ListBox4, l4);
    Fill(history.ListBox5, l5);
    return history;
}

// The data rows as a person reads them, one line per row, cells joined by "|".
std::string RenderRows(const StringGridModel& grid) {
    std::string text;
    for (int row = 1; row < grid.gridRowCount(); ++row) {
        for (int column = 0; column < grid.colCount(); ++column) {
            if (column > 0) text += "|";
            text += grid.cell(column, row);
        }
        text += "\n";
    }
    return text;
}

struct MergeCase {
    const char* name;
    PollHistory history;
    const char* expected;  // merged lines with their timeouts, in the merged list's order
};

class MergePollHistoryCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergePollHistoryCases, MergesNewestFirstWithTimeouts) {
    PollHistory history = GetParam().history;
    const std::vector<Timeout> timeouts = MergePollHistory(history);
    ASSERT_EQ(timeouts.size(), static_cast<std::size_t>(history.ListBox6.count()));
    std::string merged;
    for (int i = 0; i < history.ListBox6.count(); ++i) {
        merged += std::string(history.ListBox6.lineAt(i).view()) + " " +
                  std::to_string(timeouts[static_cast<std::size_t>(i)]) + "; ";
    }
    EXPECT_EQ(merged, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergePollHistoryCases,
    ::testing::Values(
        MergeCase{"Empty", HistoryOf({}), ""},
        MergeCase{"EveryPollHasIt", HistoryOf({"1,a"}, {"1,a"}, {"1,a"}, {"1,a"}, {"1,a"}),
                  "1,a 0; "},
        MergeCase{"StoppedAnswering", HistoryOf({}, {}, {"1,a"}, {"1,a"}), "1,a -2; "},
        MergeCase{"OnlyTheOldestPoll", HistoryOf({}, {}, {}, {}, {"1,a"}), "1,a -4; "},
        MergeCase{"NewestPollAfterGaps", HistoryOf({"1,a"}, {}, {}, {}, {"1,a"}), "1,a 0; "},
        MergeCase{"DuplicatesInNewestStay", HistoryOf({"1,a", "1,a"}, {"1,a"}), "1,a 0; 1,a 0; "},
        MergeCase{"DuplicatesInOlderMergeToOne", HistoryOf({}, {"1,a", "1,a"}, {"1,a"}),
                  "1,a -1; "},
        MergeCase{"CaseOnlyBothNewest", HistoryOf({"1,dev", "1,DEV"}), "1,dev 0; 1,DEV 0; "},
        MergeCase{"CaseOnlyNewerWins", HistoryOf({}, {"1,Dev"}, {"1,DEV"}, {"1,dev"}),
                  "1,Dev -1; "},
        MergeCase{"CaseOnlyFirstInOneList", HistoryOf({}, {}, {"1,dEV", "1,Dev"}), "1,dEV -2; "},
        MergeCase{"ChangedAnswerGivesTwoRows", HistoryOf({"1,a,v2"}, {"1,a,v1"}, {"1,a,v1"}),
                  "1,a,v1 -1; 1,a,v2 0; "},
        MergeCase{"OrderIsTheListOrder",
                  HistoryOf({"192.168.1.20,x"}, {"192.168.1.2,x"}, {}, {}, {"192.168.1.10,x"}),
                  "192.168.1.10,x -4; 192.168.1.2,x -1; 192.168.1.20,x 0; "}),
    testing::kCaseName);

TEST(RewriteDeviceTable, ColumnsShowFields0_3_2_5_4AndTheTimeout) {
    PollHistory history = HistoryOf({"10.0.0.7,MS1,dev one,10.9.9.7,1.2, 02:00:00:00:00:07 ,extra"},
                                    {"10.0.0.8,MS1,dev two,10.0.0.8,1.3,02:00:00:00:00:08"});
    StringGridModel grid(DeviceColumnCount, 9);
    grid.replaceDataRows(RefreshDeviceRows(history));
    EXPECT_EQ(RenderRows(grid),
              "10.0.0.7|10.9.9.7|dev one| 02:00:00:00:00:07 |1.2|0\n"
              "10.0.0.8|10.0.0.8|dev two|02:00:00:00:00:08|1.3|-1\n");
}

// A stray or cut-off datagram gets a row of its own with the fields it has; the rows after it
// are written as usual.
TEST(RewriteDeviceTable, ShortLinesGetEmptyCellsAndTheRefreshGoesOn) {
    PollHistory history =
        HistoryOf({"10.0.0.1,hello", "10.0.0.2,", "10.0.0.3,MS1,dev,10.0.0.3",
                   "10.0.0.4,MS1,dev,ip,1.0", "10.0.0.5,MS1,dev,10.0.0.5,1.0,02:00:00:00:00:05"});
    StringGridModel grid(DeviceColumnCount, 9);
    grid.replaceDataRows(RefreshDeviceRows(history));
    EXPECT_EQ(RenderRows(grid),
              "10.0.0.1|||||0\n"
              "10.0.0.2|||||0\n"
              "10.0.0.3|10.0.0.3|dev|||0\n"
              "10.0.0.4|ip|dev||1.0|0\n"
              "10.0.0.5|10.0.0.5|dev|02:00:00:00:00:05|1.0|0\n");
}

TEST(RewriteDeviceTable, RowsShrinkAndGrowBackWithoutOldText) {
    StringGridModel grid(DeviceColumnCount, 9);
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Lines eight;
    for (int i = 1; i <= 8; ++i)
        eight.push_back("10.0.0." + std::to_string(i) + ",t,n,ip,v,mac");
    PollHistory history = HistoryOf(eight);
    grid.replaceDataRows(RefreshDeviceRows(history));
    ASSERT_EQ(grid.gridRowCount(), 9);

    history = HistoryOf({"10.0.0.1,t,n,ip,v,mac", "10.0.0.2,t,n,ip,v,mac"});
    grid.replaceDataRows(RefreshDeviceRows(history));
    EXPECT_EQ(RenderRows(grid), "10.0.0.1|ip|n|mac|v|0\n10.0.0.2|ip|n|mac|v|0\n");

    grid.setGridRowCount(9);
    EXPECT_EQ(RenderRows(grid),
              "10.0.0.1|ip|n|mac|v|0\n10.0.0.2|ip|n|mac|v|0\n"
              "|||||\n|||||\n|||||\n|||||\n|||||\n|||||\n");

    Lines renamed;
    for (int i = 1; i <= 8; ++i)
        renamed.push_back("10.0.0." + std::to_string(i) + ",t,new,ip,v,mac");
    history = HistoryOf(renamed);
    grid.replaceDataRows(RefreshDeviceRows(history));
    EXPECT_EQ(RenderRows(grid).find("|n|"), std::string::npos) << RenderRows(grid);

    history = HistoryOf({}, {}, {}, {}, {});
    grid.replaceDataRows(RefreshDeviceRows(history));
    EXPECT_EQ(grid.gridRowCount(), 1);
    EXPECT_EQ(RenderRows(grid), "");
}

// Each poll's copy of an answer arrives as a datagram of its own; after the merge the copies
// with the same bytes are one buffer, read exactly as before. Lines equal only when case is
// ignored keep their own bytes.
TEST(MergePollHistory, ByteIdenticalAnswersOfSeveralPollsComeToShareOneBuffer) {
    PollHistory history = HistoryOf({"1,dev", "2,x"}, {"1,dev"}, {"1,DEV"}, {}, {"1,dev", "2,x"});
    const std::string before = std::string(history.ListBox1.lineAt(0).view());
    const std::vector<Timeout> timeouts = MergePollHistory(history);
    ASSERT_EQ(history.ListBox6.count(), 2);
    const SharedText& merged = history.ListBox6.lineAt(0);
    EXPECT_EQ(merged.view(), before);
    EXPECT_TRUE(history.ListBox1.lineAt(0).sharesBufferWith(merged));
    EXPECT_TRUE(history.ListBox2.lineAt(0).sharesBufferWith(merged));
    EXPECT_TRUE(history.ListBox5.lineAt(0).sharesBufferWith(merged));
    EXPECT_FALSE(history.ListBox3.lineAt(0).sharesBufferWith(merged));
    EXPECT_EQ(history.ListBox3.lineAt(0).view(), "1,DEV");
    EXPECT_TRUE(history.ListBox1.lineAt(1).sharesBufferWith(history.ListBox5.lineAt(1)));
    EXPECT_EQ(history.ListBox6.lineAt(1).view(), "2,x");
}

// A line with a double quote is cut by Split's rules, not at every comma.
TEST(RewriteDeviceTable, ALineWithADoubleQuoteShowsTheFieldsSplitGives) {
    PollHistory history = HistoryOf({"10.0.0.9,MS1,dev \"\"nine\"\",10.0.0.9,1.0,02:00:00:00:00:09",
                                     "10.0.0.8,MS1,\"a,b\",10.0.0.8,1.0,02:00:00:00:00:08"});
    StringGridModel grid(DeviceColumnCount, 9);
    grid.replaceDataRows(RefreshDeviceRows(history));
    EXPECT_EQ(RenderRows(grid),
              "10.0.0.8|a\"||10.0.0.8\"|b\",|0\n"
              "10.0.0.9|10.0.0.9|dev \"nine\"|02:00:00:00:00:09|1.0|0\n");
}

}  // namespace
}  // namespace korvat
