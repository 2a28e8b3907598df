#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "app/ErrorBox.h"
#include "app/StatusBar.h"
#include "app/StringGridView.h"
#include "app/Unit1.h"
#include "base/Failure.h"
#include "base/HandlerGuard.h"

namespace korvat {
namespace {

FormOptions LabHost(std::string address = "10.77.0.1") {
    FormOptions options;
    options.port = 0;  // the suite runs test binaries side by side: no fixed port
    options.hostAddress = [address] { return address; };
    return options;
}

std::string ColumnWidths(const StringGridView& grid) {
    std::string widths;
    for (int column = 0; column < 6; ++column) {
        widths += (column ? "," : "") + std::to_string(grid.colWidth(column));
    }
    return widths;
}

std::string HeaderTexts(const StringGridModel& cells) {
    std::string texts;
    for (int column = 0; column < 6; ++column)
        texts += (column ? "|" : "") + cells.cell(column, 0);
    return texts;
}

// Views lay themselves out from a zero-time timer after a change.
void LetDeferredLayoutRun() {
    QTest::qWait(20);
}

void ShowAndSettle(TForm1& form) {
    form.centreOnPrimaryScreen();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
}

TEST(MainWindow, LooksAsDesignedAfterStart) {
    TForm1 form(LabHost());
    ShowAndSettle(form);

    EXPECT_EQ(form.windowTitle(), "Mirovane Systems Device Finder (port 15192)");
    EXPECT_EQ(form.size(), QSize(675, 433));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the frame must not resize";
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    EXPECT_EQ(form.StringGrid1->geometry(), QRect(0, 0, 675, 416));
    EXPECT_EQ(form.stat1->geometry(), QRect(0, 414, 675, 19));
    EXPECT_EQ(form.stat1->panel(0)->geometry(), QRect(0, 0, 120, 19));
    EXPECT_EQ(form.stat1->panel(1)->geometry(), QRect(120, 0, 120, 19));
    EXPECT_EQ(form.stat1->panel(2)->geometry(), QRect(240, 0, 435, 19));

    EXPECT_EQ(ColumnWidths(*form.StringGrid1), "120,120,120,120,120,55");
    EXPECT_EQ(HeaderTexts(form.StringGrid1Cells),
              "Remote/VPN IP|Local IP|Device name|MAC address|Version|Timeout");
    EXPECT_EQ(form.StringGrid1->horizontalHeader()->height(), 20);
    EXPECT_EQ(form.StringGrid1Cells.gridRowCount(), 9);
    EXPECT_EQ(form.StringGrid1->rowHeight(0), 20);
    EXPECT_FALSE(form.StringGrid1->showGrid());
    EXPECT_EQ(form.StringGrid1->font().family(), "Arial");
    EXPECT_EQ(form.StringGrid1->font().pixelSize(), 12);

    EXPECT_EQ(form.stat1->panel(0)->text(), "10.77.0.1");
    EXPECT_EQ(form.stat1->panel(1)->text(), "10.77.0.255");
    EXPECT_EQ(form.stat1->panel(2)->text(), "");

    EXPECT_EQ(form.StringGrid1->selectedCell(), QPoint(-1, -1));
    EXPECT_FALSE(form.StringGrid1->currentIndex().isValid()) << "no cell may be framed";

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form.frameGeometry().left(), (screen.width() - form.frameGeometry().width()) / 2);
    EXPECT_EQ(form.frameGeometry().top(), (screen.height() - form.frameGeometry().height()) / 2);

    // The screenshot a person would see, kept with the build for looking at.
    QDir().mkpath(KORVAT_BINARY_DIR "/artifacts");
    EXPECT_TRUE(form.grab().save(KORVAT_BINARY_DIR "/artifacts/main-window.png"));
}

TEST(MainWindow, VerticalScrollBarOnlyFromTheTwentiethDataRow) {
    TForm1 form(LabHost());
    ShowAndSettle(form);
    const auto scroll_bar_shown = [&](int data_rows) {
        form.StringGrid1Cells.setGridRowCount(data_rows + 1);
        LetDeferredLayoutRun();
        return form.StringGrid1->verticalScrollBar()->isVisible();
    };
    EXPECT_FALSE(scroll_bar_shown(19));
    EXPECT_TRUE(scroll_bar_shown(20));
    EXPECT_EQ(form.StringGrid1->viewport()->width(), 655)
        << "columns and scroll bar fill the table";
    EXPECT_FALSE(form.StringGrid1->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll_bar_shown(19));
}

TEST(MainWindow, WithoutAnAddressKeepsTheDesignedLayout) {
    TForm1 form(LabHost("No IP"));
    ShowAndSettle(form);
    EXPECT_EQ(form.stat1->panel(0)->text(), "No IP");
    EXPECT_EQ(form.stat1->panel(1)->text(), "");
    EXPECT_EQ(form.size(), QSize(700, 433));
    EXPECT_EQ(form.StringGrid1->geometry(), QRect(0, 0, 700, 416));
    EXPECT_EQ(form.stat1->geometry(), QRect(0, 414, 700, 19));
    EXPECT_EQ(ColumnWidths(*form.StringGrid1), "70,70,70,70,70,70");
    EXPECT_EQ(HeaderTexts(form.StringGrid1Cells), "|||||");
}

TEST(MainWindow, ABoundPortFailsTheStartBeforeAnyWindowShows) {
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);

    FormOptions options = LabHost();
    options.port = ntohs(address.sin_port);
    try {
        TForm1 form(options);
        ADD_FAILURE() << "the window was built";
    } catch (const BindError& failure) {
        EXPECT_STREQ(failure.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    close(holder);
}

TEST(MainWindow, AFailingHandlerShowsOneErrorBoxAndTheProgramGoesOn) {
    TForm1 form(LabHost());
    ShowAndSettle(form);
    ErrorBox box(&form);
    const FailureReporter previous =
        SetFailureReporter([&box](const std::string& message) { box.show(message); });
    RunGuarded([] { throw SocketError("Socket Error # 101\r\nNetwork is unreachable"); });
    RunGuarded([] { throw SocketError("a second failure while the first box is open"); });
    SetFailureReporter(previous);

    QMessageBox* shown = box.openBox();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "korvat");
    EXPECT_EQ(shown->icon(), QMessageBox::Critical);
    EXPECT_EQ(shown->text(), "Socket Error # 101\nNetwork is unreachable.");
    EXPECT_EQ(shown->standardButtons(), QMessageBox::Ok);
    int boxes = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(window) && window->isVisible()) ++boxes;
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(form.tmr1.enabled()) << "polling goes on while the box is open";
    shown->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(box.openBox(), nullptr);
}

}  // namespace
}  // namespace korvat
