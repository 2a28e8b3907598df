#include "app/Unit1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/StatusBar.h"
#include "app/StringGridView.h"
#include "base/HandlerGuard.h"
#include "discovery/HostAddress.h"
#include "table/DeviceColumns.h"
#include "table/TableRefresh.h"

namespace korvat {

namespace {
// A plain top-level widget reads as a nameless filler to screen readers; the main window is a
// window, named by its caption.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(TForm1::staticMetaObject.className()) &&
        object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}
}  // namespace

TForm1::TForm1(FormOptions options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      stat1(new StatusBar(this)),
      StringGrid1Cells(DeviceColumnCount, kDesignedRowCount),
      StringGrid1(new StringGridView(&StringGrid1Cells, this)),
      finder({.bindPort = options.port, .pollPort = kPort, .firstPollDelayMs = kFirstPollDelayMs}),
      options_(std::move(options)) {
    static const bool accessible_as_window = [] {
        QAccessible::installFactory(MainWindowAccessible);
        return true;
    }();
    (void)accessible_as_window;
    setWindowTitle(QString::fromLatin1(kCaption));
    setFixedSize(kDesignedClientWidth, kClientHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    StringGrid1->setDefaultColWidth(kDesignedColumnWidth);
    StringGrid1->raise();

    tmr1.setHandler([this] { tmr1Timer(); });
    tmr2.setHandler([this] { tmr2Timer(); });
    IdUDPServer1.setReadHandler(
        [this](const Datagram& datagram) { IdUDPServer1UDPRead(datagram); });
    tmr1.setEnabled(true);
    IdUDPServer1.open();

    RunGuarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
    tmr1.setEnabled(false);
    tmr2.setEnabled(false);
    IdUDPServer1.close();
}

void TForm1::setOuterWidth(int width) {
    setFixedSize(width - 2 * kFrameWidth, kClientHeight);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Docked parts follow the client area at every size, the designed one included: the table
    // along the top, the status bar along the bottom.
    StringGrid1->setGeometry(0, 0, width(), kTableHeight);
    stat1->setGeometry(0, height() - StatusBar::kHeight, width(), StatusBar::kHeight);
}

void TForm1::centreOnPrimaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    winId();  // the platform window knows its frame once it exists
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
         area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

void TForm1::FormCreate() {
    StringGrid1->selectCell(-1, -1);
    const std::string host = options_.hostAddress ? options_.hostAddress() : GetLocalIP();
    stat1->setPanelText(0, host);
    const std::optional<std::string> broadcast = DeriveBroadcastAddress(host);
    if (!broadcast) return;
    stat1->setPanelText(1, *broadcast);
    setOuterWidth(kOuterWidth);
    StringGrid1->setDefaultColWidth(kColumnWidth);
    for (int column = 0; column < DeviceColumnCount; ++column) {
        StringGrid1Cells.setCell(column, 0, kDeviceColumnHeaders[static_cast<std::size_t>(column)]);
    }
    StringGrid1->setColWidth(TimeoutColumn, kTimeoutColumnWidth);
}

void TForm1::tmr1Timer() {
    // The destination is read from the status bar at every tick.
    finder.pollTick(stat1->panelText(1), [this] { stat1->setPanelText(2, "PING"); });
}

void TForm1::tmr2Timer() {
    StringGrid1Cells.replaceDataRows(finder.refreshTick([this] { stat1->setPanelText(2, ""); }));
}

void TForm1::IdUDPServer1UDPRead(const Datagram& datagram) {
    finder.receive(datagram);
}

}  // namespace korvat
