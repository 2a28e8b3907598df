#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QThread>

#include "app/StatusBar.h"
#include "app/StringGridView.h"
#include "app/Unit1.h"
#include "base/Failure.h"
#include "support/NamedCase.h"

namespace korvat {
namespace {

FormOptions Loopback() {
    FormOptions options;
    options.port = 0;
    options.hostAddress = [] { return std::string("127.0.0.1"); };
    return options;
}

// Sends a datagram to the form's endpoint from 127.0.0.1, as a device on the subnet would.
void Answer(TForm1& form, std::string_view payload) {
    const int device = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(device, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(form.IdUDPServer1.localPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(sendto(device, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to),
              static_cast<ssize_t>(payload.size()));
    close(device);
}

std::string Lines(const SortedLineList& list) {
    std::string text;
    for (int i = 0; i < list.count(); ++i)
        text += std::string(list.lineAt(i).view()) + ";";
    return text;
}

std::string Rows(const StringGridModel& grid) {
    std::string text;
    for (int row = 1; row < grid.gridRowCount(); ++row) {
        for (int column = 0; column < grid.colCount(); ++column) {
            text += (column ? "|" : "") + grid.cell(column, row);
        }
        text += "\n";
    }
    return text;
}

TEST(PollTick, AgesSendsShowsPingStoresPendingAnswersAndArmsTheRefresh) {
    TForm1 form(Loopback());
    form.ListBox1.add("127.0.0.1,older,answer");
    form.stat1->setPanelText(1, "127.0.0.1");
    Answer(form, "MS1,dev,10.0.0.9,1.0,02:00:00:00:00:09");

    form.tmr1Timer();

    EXPECT_EQ(form.tmr1.interval(), 7777);
    EXPECT_EQ(Lines(form.ListBox2), "127.0.0.1,older,answer;");
    EXPECT_EQ(Lines(form.ListBox1), "127.0.0.1,MS1,dev,10.0.0.9,1.0,02:00:00:00:00:09;")
        << "an answer waiting at the tick counts for the new poll";
    EXPECT_EQ(form.stat1->panelText(2), "PING");
    EXPECT_TRUE(form.tmr2.enabled());
}

TEST(PollTick, AFailedSendEndsTheTickAfterTheAgeing) {
    TForm1 form(Loopback());
    form.ListBox1.add("127.0.0.1,older,answer");
    form.stat1->setPanelText(1, "");  // no broadcast address: the empty name cannot be looked up
    EXPECT_THROW(form.tmr1Timer(), SocketError);
    EXPECT_EQ(form.tmr1.interval(), 7777);
    EXPECT_TRUE(form.tmr1.enabled());
    EXPECT_EQ(Lines(form.ListBox2), "127.0.0.1,older,answer;");
    EXPECT_EQ(form.stat1->panelText(2), "");
    EXPECT_FALSE(form.tmr2.enabled());
}

TEST(Refresh, ClearsPingStoresPendingAnswersAndRewritesTheTable) {
    TForm1 form(Loopback());
    form.tmr2.setEnabled(true);
    form.stat1->setPanelText(2, "PING");
    form.ListBox2.add("10.0.0.1,MS1,old,10.0.0.1,0.9,02:00:00:00:00:01");
    Answer(form, "MS1,new,10.0.0.2,1.0,02:00:00:00:00:02");

    form.tmr2Timer();

    EXPECT_FALSE(form.tmr2.enabled());
    EXPECT_EQ(form.stat1->panelText(2), "");
    EXPECT_EQ(Rows(form.StringGrid1Cells),
              "10.0.0.1|10.0.0.1|old|02:00:00:00:00:01|0.9|-1\n"
              "127.0.0.1|10.0.0.2|new|02:00:00:00:00:02|1.0|0\n");
}

TEST(Refresh, ASelectedCellWhoseRowGoesMovesToTheLastDataRow) {
    TForm1 form(Loopback());
    for (int i = 1; i <= 8; ++i)
        form.ListBox1.add("10.0.0." + std::to_string(i) + ",a,b,c,d,e");
    form.tmr2Timer();
    form.StringGrid1->selectCell(2, 7);

    form.ListBox1.clear();
    form.ListBox1.add("10.0.0.1,a,b,c,d,e");
    form.ListBox1.add("10.0.0.2,a,b,c,d,e");
    form.tmr2Timer();
    EXPECT_EQ(form.StringGrid1->selectedCell(), QPoint(2, 2));

    form.ListBox1.add("10.0.0.3,a,b,c,d,e");
    form.tmr2Timer();
    EXPECT_EQ(form.StringGrid1->selectedCell(), QPoint(2, 2)) << "a cell above the change stays";

    form.ListBox1.clear();
    form.tmr2Timer();
    EXPECT_EQ(form.StringGrid1Cells.gridRowCount(), 1);
    EXPECT_EQ(form.StringGrid1->selectedCell(), QPoint(-1, -1));
    form.ListBox1.add("10.0.0.4,a,b,c,d,e");
    form.tmr2Timer();
    EXPECT_EQ(form.StringGrid1->selectedCell(), QPoint(-1, -1)) << "new rows select nothing";
}

TEST(FormTimer, SettingWhatItAlreadyHasKeepsTheCountdown) {
    FormTimer timer(1000, true);
    QThread::msleep(60);
    timer.setInterval(1000);
    timer.setEnabled(true);
    EXPECT_LE(timer.remainingTime(), 960) << "the countdown was restarted";

    timer.setInterval(7777);
    EXPECT_GT(timer.remainingTime(), 7000) << "a new period restarts the countdown";
    timer.setEnabled(false);
    EXPECT_EQ(timer.remainingTime(), -1);
}

}  // namespace
}  // namespace korvat
