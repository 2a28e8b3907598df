#include "tools/scan/Scanner.h"

#include <charconv>

#include "base/Failure.h"
#include "discovery/HostAddress.h"
#include "discovery/ReplyDatagram.h"
#include "table/DeviceColumns.h"
#include "table/TableRefresh.h"

namespace korvat::scan {

Scanner::Scanner(std::string hostAddress, std::uint16_t bindPort, std::uint16_t pollPort)
    : host_(std::move(hostAddress)),
      broadcast_(DeriveBroadcastAddress(host_).value_or(std::string())),
      pollPort_(pollPort),
      table_(DeviceColumnCount, 1),
      endpoint_(bindPort),
      pollTimer_(0, false),
      refreshTimer_(kRefreshDelayMs, false) {
    pollTimer_.setHandler([this] { pollTick(); });
    refreshTimer_.setHandler([this] { refreshTick(); });
    endpoint_.setReadHandler([this](const Datagram& datagram) { store(datagram); });
}

void Scanner::start() {
    endpoint_.open();
    if (pollPort_ == 0) pollPort_ = endpoint_.localPort();
    pollTimer_.setEnabled(true);
}

void Scanner::stop() noexcept {
    pollTimer_.setEnabled(false);
    refreshTimer_.setEnabled(false);
    endpoint_.close();
}

// The same steps as korvat's poll tick, minus the status panel.
void Scanner::pollTick() {
    pollTimer_.setInterval(kPollPeriodMs);
    history_.age();
    ++poll_;
    try {
        endpoint_.send(broadcast_, pollPort_, kPollPayload);
    } catch (const Failure& failure) {
        // As in korvat, a poll whose send failed has no refresh; the next poll comes as usual.
        if (onSendFailure_) onSendFailure_(poll_, failure.what());
        return;
    }
    ProcessPendingEvents();
    refreshTimer_.setEnabled(true);
}

void Scanner::refreshTick() {
    refreshTimer_.setEnabled(false);
    ProcessPendingEvents();
    RefreshDeviceTable(history_, table_);
    if (onRefresh_) onRefresh_(report());
}

ScanReport Scanner::report() const {
    ScanReport report;
    report.poll = poll_;
    report.time = std::chrono::system_clock::now();
    report.host = host_;
    report.broadcast = broadcast_;
    report.devices.resize(static_cast<std::size_t>(table_.gridRowCount() - 1));
    for (int row = 1; row < table_.gridRowCount(); ++row) {
        ScannedDevice& device = report.devices[static_cast<std::size_t>(row - 1)];
        for (int column = 0; column < TimeoutColumn; ++column) {
            device.cells[static_cast<std::size_t>(column)] = table_.cell(column, row);
        }
        const std::string timeout = table_.cell(TimeoutColumn, row);
        std::from_chars(timeout.data(), timeout.data() + timeout.size(), device.timeout);
    }
    return report;
}

// The one place an answer enters the poll history.
void Scanner::store(const Datagram& datagram) {
    StoreReplyDatagram(history_, datagram.sender, datagram.payload);
}

}  // namespace korvat::scan
