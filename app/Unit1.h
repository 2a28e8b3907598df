#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "table/DeviceFinder.h"
#include "table/StringGridModel.h"

namespace korvat {

class StatusBar;
class StringGridView;

// What tests change about the window; the program uses the defaults.
struct FormOptions {
    std::uint16_t port = kDiscoveryPort;
    std::function<std::string()> hostAddress;  // GetLocalIP when empty
};

// The main window. It owns every part of the program's state; its handlers are short and hand
// the work to the classes that do it, so tests can drive each handler directly.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kCaption = "Mirovane Systems Device Finder (port 15192)";
    static constexpr int kDesignedClientWidth = 700;
    static constexpr int kClientHeight = 433;
    static constexpr int kOuterWidth = 681;
    static constexpr int kFrameWidth = 3;  // each side, as the outer width counts it
    static constexpr int kTableHeight = 416;
    static constexpr int kDesignedRowCount = 9;
    static constexpr int kDesignedColumnWidth = 70;
    static constexpr int kColumnWidth = 120;
    static constexpr int kTimeoutColumnWidth = 55;
    static constexpr std::uint16_t kPort = kDiscoveryPort;

    // Builds the window, starts the poll timer and opens the endpoint; throws when the
    // endpoint cannot open, leaving nothing behind. Then runs FormCreate.
    explicit TForm1(FormOptions options = {});
    ~TForm1() override;

    // Parts, in the order they are built.
    StatusBar* stat1;
    StringGridModel StringGrid1Cells;
    StringGridView* StringGrid1;
    DeviceFinder finder;  // the poll cycle and the refresh; the handlers below call its steps
    PollHistory& history = finder.history;
    SortedLineList& ListBox1 = history.ListBox1;
    SortedLineList& ListBox2 = history.ListBox2;
    SortedLineList& ListBox3 = history.ListBox3;
    SortedLineList& ListBox4 = history.ListBox4;
    SortedLineList& ListBox5 = history.ListBox5;
    SortedLineList& ListBox6 = history.ListBox6;
    UdpEndpoint& IdUDPServer1 = finder.endpoint;
    FormTimer& tmr1 = finder.pollTimer;
    FormTimer& tmr2 = finder.refreshTimer;

    // Handlers.
    void FormCreate();
    void tmr1Timer();
    void tmr2Timer();
    void IdUDPServer1UDPRead(const Datagram& datagram);

    // The width of the window including the 3-pixel frame on each side; the docked parts follow.
    void setOuterWidth(int width);
    // Where the window goes on its first showing: centred on the primary screen.
    void centreOnPrimaryScreen();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    FormOptions options_;
};

}  // namespace korvat
