#include "tools/scan/MetricsServer.h"

#include <QHostAddress>
#include <QHttpServerResponse>

#include "base/Failure.h"

namespace korvat::scan {

MetricsServer::MetricsServer(Page page) : page_(std::move(page)), tcp_(new QTcpServer(&http_)) {
    http_.route("/metrics", QHttpServerRequest::Method::Get, [this] {
        // Qt is built without exceptions: nothing may unwind through its frames.
        try {
            const std::string text = page_();
            return QHttpServerResponse(
                "text/plain; version=0.0.4; charset=utf-8",
                QByteArray(text.data(), static_cast<qsizetype>(text.size())));
        } catch (const std::exception& failure) {
            return QHttpServerResponse("text/plain; charset=utf-8",
                                       QByteArray("korvat-scan: ") + failure.what() + "\n",
                                       QHttpServerResponse::StatusCode::InternalServerError);
        }
    });
}

void MetricsServer::listen(const MetricsAddress& address) {
    const QHostAddress host(QString::fromStdString(address.host));
    if (!tcp_->listen(host, address.port)) {
        const std::string shown = host.protocol() == QAbstractSocket::IPv6Protocol
                                      ? "[" + address.host + "]"
                                      : address.host;
        throw Failure("cannot serve metrics on " + shown + ":" + std::to_string(address.port) +
                      ": " + tcp_->errorString().toStdString());
    }
    http_.bind(tcp_);
}

}  // namespace korvat::scan
