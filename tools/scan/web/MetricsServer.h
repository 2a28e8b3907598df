#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/scan/web/ConnectionDeadlines.h"
#include "tools/scan/web/PageSnapshot.h"
#include "tools/scan/web/ServerLimits.h"
#include "tools/scan/web/WebConfig.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace korvat::web {

struct MetricsServerRequest;

// The metrics port cannot be had; the message says which and why.
struct ServeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Serves /metrics in Prometheus' text format (and a landing page at /) through libmicrohttpd,
// on threads of its own, with TLS and basic auth as the web configuration asks. It never
// touches the poll cycle: the page crosses over as an immutable snapshot published at each
// refresh, and a scrape adds the tail it asks for then (the counters).
class MetricsServer {
public:
    // Called on the server's threads at every scrape; it must be safe to call from them.
    using Tail = std::function<std::string()>;

    MetricsServer(WebConfig config, Tail tail, ServerLimits limits = {});
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;
    // Stops serving, waiting for the request being answered, if any.
    ~MetricsServer();

    // The page's part that changes at refreshes; from any thread, at any time.
    void publish(std::shared_ptr<const PageSnapshot> page);

    // Listens on an IPv4 or IPv6 address (no brackets) and serves from then on. Throws
    // ServeError saying why the address cannot be had.
    void listen(const std::string& host, std::uint16_t port);

private:
    friend struct MetricsServerCallbacks;  // libmicrohttpd's C callbacks

    // Queues the answer to a request whose headers have all come; false closes the connection.
    bool answer(MHD_Connection* connection, MetricsServerRequest& request, std::string_view url,
                std::string_view method);
    // Whether the client's certificate and password let it in; when not, the refusal is queued.
    bool admit(MHD_Connection* connection);

    WebConfig config_;
    Tail tail_;
    ServerLimits limits_;
    std::atomic<std::shared_ptr<const PageSnapshot>> page_;
    ConnectionDeadlines deadlines_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace korvat::web
