#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "web/ConnectionDeadlines.h"
#include "web/PageSnapshot.h"
#include "web/RequestAuthentication.h"
#include "web/ServerLimits.h"
#include "web/WebConfig.h"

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
// refresh, and a scrape adds the tail it asks for then (the counters). The web configuration
// crosses over the same way when it is read again (configure).
class MetricsServer {
public:
    // Called on the server's threads at every scrape; it must be safe to call from them.
    using Tail = std::function<std::string()>;
    // Called on the server's threads at every scrape of an admitted client, so it must be cheap
    // and safe to call from them: a text saying why the page is not fresh (answered 503 with it,
    // instead of the page), or none when it is.
    using Freshness = std::function<std::optional<std::string>()>;

    MetricsServer(WebConfig config, Tail tail, ServerLimits limits = {});
    MetricsServer(WebConfig config, Tail tail, Freshness freshness, ServerLimits limits = {});
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;
    // Stops serving, waiting for the request being answered, if any.
    ~MetricsServer();

    // The page's part that changes at refreshes; from any thread, at any time.
    void publish(std::shared_ptr<const PageSnapshot> page);

    // A web configuration read again, in force from now on: each new connection gets its
    // certificate and key, and each request is judged by its users and client CAs, so a
    // password taken out is refused at the next request, and by a request whose check was
    // asked for before. Passwords found right stay known for users whose hash is the same.
    // Connections already made keep the certificate they began with. From any thread but the
    // serving ones; it swaps pointers and forgets a few cached passwords. Throws WebConfigError,
    // the configuration in force kept, when it would turn HTTPS on or off, which takes a restart.
    void configure(WebConfig config);

    // Listens on an IPv4 or IPv6 address (no brackets) and serves from then on. Throws
    // ServeError saying why the address cannot be had.
    void listen(const std::string& host, std::uint16_t port);

private:
    friend struct MetricsServerCallbacks;  // libmicrohttpd's C callbacks

    // Queues the answer to a request whose headers have all come; false closes the connection.
    bool answer(MHD_Connection* connection, MetricsServerRequest& request, std::string_view url,
                std::string_view method);
    // Whether the client's certificate and password let it in (RequestAuthentication), the
    // refusal queued when they do not. A password not known to be right is checked on the
    // worker, the connection suspended meanwhile; admit() is asked again when it is resumed, and
    // gives the verdict.
    enum class Admission {
        Admitted,
        Checking,
        Refused,  // the refusal is queued
        Failed,   // not even a refusal could be queued (or, with TLS, nothing of ours holds the
                  // connection's certificate): the connection is closed
    };
    Admission admit(MHD_Connection* connection, MetricsServerRequest& request);
    // A new connection's TLS session gets the certificate in force, held until it closes.
    void beginTls(MHD_Connection* connection, void** socketContext);
    Admission refuse(MHD_Connection* connection, unsigned status, std::string_view text,
                     const char* header = nullptr, const char* value = nullptr);
    Admission refuseUnknown(MHD_Connection* connection);  // 401, asking for a password
    // 503 with why the page is not fresh, instead of the page.
    bool answerNotFresh(MHD_Connection* connection, std::string why);

    Tail tail_;
    Freshness freshness_;
    ServerLimits limits_;
    const bool tls_;  // whether the daemon speaks TLS, which only a restart changes
    std::atomic<std::shared_ptr<const PageSnapshot>> page_;
    // The certificate and key in force, for new connections: replaced whole by configure, never
    // changed in place; none for plain HTTP.
    std::atomic<std::shared_ptr<const TlsSettings>> tlsSettings_;
    ConnectionDeadlines deadlines_;
    RequestAuthentication authentication_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace korvat::web
