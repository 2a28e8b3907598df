#pragma once

#include <QHttpServer>
#include <QTcpServer>

#include <functional>
#include <string>

#include "tools/scan/ScanOptions.h"

namespace korvat::scan {

// Serves GET /metrics in Prometheus' text format on the Qt event loop, through Qt HTTP
// Server; every other path is "404 Not Found". The page is asked for afresh at every scrape,
// so it must be cheap: text made at the refresh plus counts read then.
class MetricsServer {
public:
    using Page = std::function<std::string()>;

    explicit MetricsServer(Page page);

    // Throws Failure saying why the address cannot be had.
    void listen(const MetricsAddress& address);

private:
    Page page_;
    QHttpServer http_;
    QTcpServer* tcp_;  // owned by http_ once bound
};

}  // namespace korvat::scan
