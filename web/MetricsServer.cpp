#include "web/MetricsServer.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "web/AcceptedEncodings.h"
#include "web/ClientAddressKey.h"
#include "web/OpenFileLimit.h"

namespace korvat::web {

namespace {

constexpr const char* kRealm = "korvat-scan";
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr std::string_view kLandingPage =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>korvat-scan</title></head>\n"
    "<body><h1>korvat-scan</h1>\n"
    "<p>The Mirovane Systems devices of this subnet, for Prometheus: "
    "<a href=\"/metrics\">Metrics</a></p></body></html>\n";
// A page that is not fresh may be again after a poll cycle of korvat-scan's (7.8 s) has
// refreshed it: asking sooner would only be told the same.
constexpr const char* kNotFreshRetrySeconds = "8";

// A response of text that lives as long as the program; null without memory for it.
MHD_Response* TextResponse(std::string_view text, const char* type) {
    MHD_Response* response = MHD_create_response_from_buffer(
        text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_PERSISTENT);
    if (response != nullptr) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    return response;
}

bool QueueText(MHD_Connection* connection, unsigned status, std::string_view text,
               const char* type = "text/plain; charset=utf-8", const char* header = nullptr,
               const char* value = nullptr) {
    MHD_Response* response = TextResponse(text, type);
    if (response == nullptr) return false;
    if (header != nullptr) MHD_add_response_header(response, header, value);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

std::string_view Header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

// A GET or HEAD carries no body; one that says it does is refused before it is read.
bool HasBody(MHD_Connection* connection) {
    if (!Header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING).empty()) return true;
    const std::string_view length = Header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return !length.empty() && length != "0";
}

// What a scrape's response holds on to until it is sent: the snapshot it began with, however
// many refreshes come meanwhile, and its own tail.
struct Body {
    std::shared_ptr<const PageSnapshot> page;
    std::string tail;
};

void FreeBody(void* body) {
    delete static_cast<Body*>(body);
}

// The user and password of a request's basic auth, freed (the password wiped) when done.
class Credentials {
public:
    explicit Credentials(MHD_Connection* connection)
        : user_(MHD_basic_auth_get_username_password(connection, &password_)) {}
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials() {
        if (password_ != nullptr) {
            ::explicit_bzero(password_, std::strlen(password_));
            MHD_free(password_);
        }
        if (user_ != nullptr) MHD_free(user_);
    }
    bool given() const { return user_ != nullptr && password_ != nullptr; }
    const char* user() const { return user_; }
    const char* password() const { return password_; }

private:
    char* password_ = nullptr;
    char* user_;
};

// What a connection holds of the TLS set-up in force when it began.
using ConnectionTls = std::shared_ptr<const TlsCredentials>;

}  // namespace

// What the server keeps of one request, from its first line until it is completed.
struct MetricsServerRequest {
    bool headersSeen = false;  // the answer waits for the next call, when the request is whole
    bool answered = false;     // any body that comes after the answer is dropped as it comes
    bool page = false;         // answered with a page: the connection is kept for the next one
    // Its password's check, while the connection is suspended until the verdict comes.
    RequestAuthentication::PasswordCheck check;
};

struct MetricsServerCallbacks {
    static MetricsServer& Server(void* server) { return *static_cast<MetricsServer*>(server); }

    static void Connection(void* server, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
        ConnectionDeadlines& deadlines = Server(server).deadlines_;
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            deadlines.opened(connection, info == nullptr ? -1 : info->connect_fd);
            Server(server).beginTls(connection, socketContext);
        } else {
            deadlines.closed(connection);
            delete static_cast<ConnectionTls*>(*socketContext);
            *socketContext = nullptr;
        }
    }

    // The request line is in; what the library hands back is the request's state.
    static void* LineRead(void* server, const char* /*uri*/, MHD_Connection* connection) {
        Server(server).deadlines_.lineRead(connection);
        return new (std::nothrow) MetricsServerRequest;
    }

    static void Completed(void* server, MHD_Connection* connection, void** state,
                          MHD_RequestTerminationCode code) {
        auto* request = static_cast<MetricsServerRequest*>(*state);
        *state = nullptr;
        const bool page =
            request != nullptr && request->page && code == MHD_REQUEST_TERMINATED_COMPLETED_OK;
        delete request;
        Server(server).deadlines_.answered(connection, page);
    }

    static MHD_Result Answer(void* server, MHD_Connection* connection, const char* url,
                             const char* method, const char* /*version*/,
                             const char* /*uploadData*/, std::size_t* uploadSize, void** state) {
        auto* request = static_cast<MetricsServerRequest*>(*state);
        if (request == nullptr) return MHD_NO;  // no memory for it
        if (request->answered) {
            *uploadSize = 0;
            return MHD_YES;
        }
        if (!request->headersSeen) {
            Server(server).deadlines_.requestRead(connection);
            // The request's headers are all in. One that brings a body is answered at once,
            // the body never read (and the connection closed after); any other is answered at
            // the next call, as the request is complete, so the connection may be kept.
            request->headersSeen = true;
            if (!HasBody(connection)) return MHD_YES;
        }
        try {
            return Server(server).answer(connection, *request, url, method) ? MHD_YES : MHD_NO;
        } catch (const std::exception&) {
            request->answered = true;
            return QueueText(connection, MHD_HTTP_INTERNAL_SERVER_ERROR,
                             "korvat-scan: the page could not be made\n")
                       ? MHD_YES
                       : MHD_NO;
        }
    }
};

MetricsServer::MetricsServer(WebConfig config, Tail tail, ServerLimits limits)
    : MetricsServer(std::move(config), std::move(tail), Freshness(), limits) {}

MetricsServer::MetricsServer(WebConfig config, Tail tail, Freshness freshness, ServerLimits limits)
    : tail_(std::move(tail)),
      freshness_(std::move(freshness)),
      limits_(limits),
      tls_(config.tls.has_value()),
      page_(std::make_shared<const PageSnapshot>()),
      tlsSettings_(tls_ ? std::make_shared<const TlsSettings>(*config.tls) : nullptr),
      deadlines_(limits_),
      authentication_(config, limits_) {}

MetricsServer::~MetricsServer() {
    // Every connection waiting for its check is resumed before the library stops.
    authentication_.stop();
    if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
}

void MetricsServer::publish(std::shared_ptr<const PageSnapshot> page) {
    page_.store(std::move(page));
}

void MetricsServer::configure(WebConfig config) {
    if (config.tls.has_value() != tls_) {
        throw WebConfigError(tls_ ? "it has no tls_server_config, and going from HTTPS to plain "
                                    "HTTP takes a restart"
                                  : "going from plain HTTP to HTTPS takes a restart");
    }
    authentication_.configure(config);
    tlsSettings_.store(tls_ ? std::make_shared<const TlsSettings>(std::move(*config.tls))
                            : nullptr);
}

void MetricsServer::beginTls(MHD_Connection* connection, void** socketContext) {
    if (!tls_) return;
    const auto settings = tlsSettings_.load();
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    auto* held = new (std::nothrow) ConnectionTls(settings->credentials);
    // Without memory to hold them the session keeps the certificate the server started with,
    // which lives as long as the server; admit() then closes the connection.
    if (info == nullptr || held == nullptr) {
        delete held;
        return;
    }
    const auto session = static_cast<gnutls_session_t>(info->tls_session);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, (*held)->get());
    gnutls_certificate_server_set_request(session, settings->clientAuth == ClientAuth::None
                                                       ? GNUTLS_CERT_IGNORE
                                                       : GNUTLS_CERT_REQUEST);
    *socketContext = held;
}

void MetricsServer::listen(const std::string& host, std::uint16_t port) {
    sockaddr_storage address{};
    socklen_t length = 0;
    bool ipv6 = false;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
               ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        ipv6 = true;
    }
    const std::string shown = (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    const auto refuse = [&shown](const std::string& why) {
        return ServeError("cannot serve metrics on " + shown + ": " + why);
    };
    if (length == 0) throw refuse("not an IP address");

    // The socket is ours, so that a failure to bind says why.
    const int socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) throw refuse(std::strerror(errno));
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(socket, static_cast<int>(limits_.listenBacklog)) != 0) {
        const int error = errno;
        ::close(socket);
        throw refuse(std::strerror(error));
    }

    // Beyond the slots, room for the connections that newcomers have closed and the library has
    // not yet let go of; all of them within the open-file limit, beside a few files of our own.
    const std::size_t files = OpenFileLimit();
    constexpr std::size_t kOwnFiles = 64;
    const std::size_t slots = std::min<std::size_t>(
        limits_.connections, files > 2 * kOwnFiles ? (files - kOwnFiles) * 4 / 5 : kOwnFiles);
    deadlines_.setSlots(slots);
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, socket, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(slots + slots / 4), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connectionsPerAddress, nullptr},
        // Deadlines are kept by ConnectionDeadlines; the library's own is only a backstop.
        {MHD_OPTION_CONNECTION_TIMEOUT, limits_.keptSeconds + limits_.firstLineSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits_.connectionMemory),
         nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, limits_.threads, nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION,
         reinterpret_cast<intptr_t>(&MetricsServerCallbacks::Connection), this},
        {MHD_OPTION_NOTIFY_COMPLETED,
         reinterpret_cast<intptr_t>(&MetricsServerCallbacks::Completed), this},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&MetricsServerCallbacks::LineRead),
         this},
    };
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (ipv6) flags |= MHD_USE_IPv6;
    const auto settings = tlsSettings_.load();
    if (tls_) {
        // The library wants a certificate to start with; each connection then gets the one in
        // force when it begins (beginTls), and asks for a client's certificate as it says.
        flags |= MHD_USE_TLS;
        options.push_back(
            {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(settings->certificatePem.c_str())});
        options.push_back(
            {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(settings->keyPem.c_str())});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &MetricsServerCallbacks::Answer, this,
                               MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (daemon_ == nullptr) {
        ::close(socket);
        throw refuse(tls_ ? "the HTTP server did not start (is the TLS key the "
                            "certificate's?)"
                          : "the HTTP server did not start");
    }
}

MetricsServer::Admission MetricsServer::refuse(MHD_Connection* connection, unsigned status,
                                               std::string_view text, const char* header,
                                               const char* value) {
    return QueueText(connection, status, text, "text/plain; charset=utf-8", header, value)
               ? Admission::Refused
               : Admission::Failed;
}

MetricsServer::Admission MetricsServer::refuseUnknown(MHD_Connection* connection) {
    MHD_Response* response = TextResponse("Unauthorized\n", "text/plain; charset=utf-8");
    if (response == nullptr) return Admission::Failed;
    const MHD_Result queued = MHD_queue_basic_auth_fail_response(connection, kRealm, response);
    MHD_destroy_response(response);
    return queued == MHD_YES ? Admission::Refused : Admission::Failed;
}

MetricsServer::Admission MetricsServer::admit(MHD_Connection* connection,
                                              MetricsServerRequest& request) {
    using Verdict = RequestAuthentication::Verdict;
    RequestAuthentication::Client client;
    if (tls_) {
        const MHD_ConnectionInfo* held =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (held == nullptr || held->socket_context == nullptr) return Admission::Failed;
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
        if (info != nullptr) client.session = static_cast<gnutls_session_t>(info->tls_session);
    }
    const Credentials credentials(connection);
    if (credentials.given()) {
        client.user = credentials.user();
        client.password = credentials.password();
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const std::string address = ClientAddressKey(info == nullptr ? nullptr : info->client_addr);
    client.address = address;
    const RequestAuthentication::Suspension suspension{
        [connection] { MHD_suspend_connection(connection); },
        [connection] { MHD_resume_connection(connection); }};

    const auto judgement = authentication_.judge(client, request.check, suspension);
    const std::string seconds = std::to_string(judgement.retryAfter.count());
    switch (judgement.verdict) {
        case Verdict::Admitted:
            return Admission::Admitted;
        case Verdict::Checking:
            return Admission::Checking;
        case Verdict::CertificateRefused:
            // Closed after the refusal, so that the client's next connection is asked for one.
            return refuse(connection, MHD_HTTP_FORBIDDEN,
                          "A client certificate signed by the configured CA is required.\n",
                          MHD_HTTP_HEADER_CONNECTION, "close");
        case Verdict::PasswordAsked:
            break;
        case Verdict::TooManyWrong:
            return refuse(connection, MHD_HTTP_TOO_MANY_REQUESTS,
                          "Too many wrong passwords from this address; try again later.\n",
                          MHD_HTTP_HEADER_RETRY_AFTER, seconds.c_str());
        case Verdict::TooManyChecks:
            return refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                          "Too many password checks at once; try again.\n",
                          MHD_HTTP_HEADER_RETRY_AFTER, seconds.c_str());
    }
    return refuseUnknown(connection);
}

bool MetricsServer::answerNotFresh(MHD_Connection* connection, std::string why) {
    if (why.empty() || why.back() != '\n') why += '\n';
    MHD_Response* response =
        MHD_create_response_from_buffer(why.size(), why.data(), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return false;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, kNotFreshRetrySeconds);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    const MHD_Result queued =
        MHD_queue_response(connection, MHD_HTTP_SERVICE_UNAVAILABLE, response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

bool MetricsServer::answer(MHD_Connection* connection, MetricsServerRequest& request,
                           std::string_view url, std::string_view method) {
    switch (admit(connection, request)) {
        case Admission::Admitted:
            break;
        case Admission::Checking:
            return true;  // asked again when the connection is resumed
        case Admission::Refused:
            request.answered = true;
            return true;
        case Admission::Failed:
            return false;
    }
    request.answered = true;
    const bool metrics = url == "/metrics";
    if (!metrics && url != "/") return QueueText(connection, MHD_HTTP_NOT_FOUND, "Not Found\n");
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD) {
        return QueueText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Method Not Allowed\n",
                         "text/plain; charset=utf-8", MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    if (HasBody(connection)) {
        return QueueText(connection, MHD_HTTP_BAD_REQUEST, "A GET or HEAD takes no body.\n");
    }
    request.page = true;
    if (!metrics) {
        return QueueText(connection, MHD_HTTP_OK, kLandingPage, "text/html; charset=utf-8");
    }

    // Asked only of a client let in, so that nobody else learns anything of the scan.
    if (freshness_) {
        if (std::optional<std::string> why = freshness_()) {
            return answerNotFresh(connection, std::move(*why));
        }
    }

    auto body = std::make_unique<Body>(Body{page_.load(), tail_()});
    const bool gzip = AcceptsGzip(Header(connection, MHD_HTTP_HEADER_ACCEPT_ENCODING));
    std::array<MHD_IoVec, 3> parts;
    unsigned count = 0;
    if (gzip) {
        body->tail = GzipTail(*body->page, body->tail);
        parts[count++] = {GzipHeader().data(), GzipHeader().size()};
        parts[count++] = {body->page->deflated().data(), body->page->deflated().size()};
    } else {
        parts[count++] = {body->page->text().data(), body->page->text().size()};
    }
    parts[count++] = {body->tail.data(), body->tail.size()};
    MHD_Response* response =
        MHD_create_response_from_iovec(parts.data(), count, &FreeBody, body.get());
    if (response == nullptr) return false;
    body.release();  // the response frees it
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kMetricsType);
    MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    if (gzip) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

}  // namespace korvat::web
