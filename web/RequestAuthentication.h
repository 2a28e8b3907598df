#pragma once

#include <gnutls/gnutls.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "web/BasicAuthUsers.h"
#include "web/FailedCheckLimiter.h"
#include "web/PasswordCheckWorker.h"
#include "web/RightPasswordCache.h"
#include "web/ServerLimits.h"
#include "web/WebConfig.h"

namespace korvat::web {

// Who may have the metrics server's pages: a client certificate signed by the client CAs and a
// user's right password, as the web configuration in force asks. A password not known to be
// right (RightPasswordCache) is checked by bcrypt on the worker, one at a time, after spending a
// share of the client address's checks (FailedCheckLimiter). Whatever the worker found, the
// verdict is given by the users in force when it is given, so a user taken out, or whose hash
// changed, is never let in once configure() has returned. Safe from several threads.
class RequestAuthentication {
public:
    enum class Verdict {
        Admitted,
        Checking,            // the password is being checked: ask again once resumed
        CertificateRefused,  // 403, and the connection closed so the next one is asked for one
        PasswordAsked,       // 401 with the realm: none given, or not a user's right one
        TooManyWrong,        // 429: the address has spent its checks; retryAfter says when
        TooManyChecks,       // 503: the worker's queue is full
    };
    struct Judgement {
        Verdict verdict;
        std::chrono::seconds retryAfter{0};
    };

    // What a request shows.
    struct Client {
        gnutls_session_t session = nullptr;  // its TLS session; none for plain HTTP
        std::string_view address;            // ClientAddressKey of its address
        const char* user = nullptr;          // its basic auth, null when not given
        const char* password = nullptr;
    };

    // One request's password check, kept by the request until it is answered. The worker
    // writes the verdict before it resumes the request.
    struct PasswordCheck {
        bool asked = false;
        std::atomic<PasswordCheckWorker::Verdict> verdict =
            PasswordCheckWorker::Verdict::NotChecked;
        std::string user;  // checked against this hash of this user
        std::string hash;
    };

    // How a request waits for its check: `suspend` is called before the check is queued,
    // `resume` once its verdict is in (on the worker's thread, or at once when it could not be
    // queued).
    struct Suspension {
        std::function<void()> suspend;
        std::function<void()> resume;
    };

    RequestAuthentication(const WebConfig& config, const ServerLimits& limits);
    RequestAuthentication(const RequestAuthentication&) = delete;
    RequestAuthentication& operator=(const RequestAuthentication&) = delete;

    // A request, judged by the configuration in force now. Checking: `suspension.resume` will be
    // called, and the request must then be judged again with the same `check`.
    Judgement judge(const Client& client, PasswordCheck& check, const Suspension& suspension);

    // The client CAs and users of a web configuration read again, in force from now on. The
    // passwords found right stay known for the users whose hash it keeps.
    void configure(const WebConfig& config);

    // Every request waiting for its check is resumed, its password not checked, and no check is
    // taken any more.
    void stop();

private:
    // What requests are judged by: replaced whole by configure, never changed in place.
    struct Rules {
        ClientAuth clientAuth = ClientAuth::None;
        std::shared_ptr<const TlsCredentials> clientCas;  // the trust list of these
        std::shared_ptr<const BasicAuthUsers> users;
    };
    static std::shared_ptr<const Rules> RulesOf(const WebConfig& config);

    Judgement checked(const Rules& rules, const PasswordCheck& check);

    std::atomic<std::shared_ptr<const Rules>> rules_;
    RightPasswordCache rightPasswords_;
    FailedCheckLimiter failedChecks_;
    PasswordCheckWorker checks_;  // its checks refer to the above
};

}  // namespace korvat::web
