#include "web/RequestAuthentication.h"

#include <gnutls/x509.h>

#include <optional>
#include <vector>

namespace korvat::web {

namespace {

// The certificate chain a client showed in its handshake, as the CAs in force now see it
// (which may not be the ones of the handshake).
enum class ClientCertificate { None, Untrusted, Trusted };

ClientCertificate CheckClientCertificate(gnutls_session_t session,
                                         const TlsCredentials& credentials) {
    unsigned int count = 0;
    const gnutls_datum_t* shown =
        session == nullptr ? nullptr : gnutls_certificate_get_peers(session, &count);
    if (shown == nullptr || count == 0) return ClientCertificate::None;
    gnutls_x509_trust_list_t trusted = nullptr;
    gnutls_certificate_get_trust_list(credentials.get(), &trusted);
    std::vector<gnutls_x509_crt_t> chain;
    bool read = trusted != nullptr;
    for (unsigned int i = 0; i < count && read; ++i) {
        gnutls_x509_crt_t certificate = nullptr;
        read = gnutls_x509_crt_init(&certificate) == 0;
        if (read) {
            chain.push_back(certificate);
            read = gnutls_x509_crt_import(certificate, &shown[i], GNUTLS_X509_FMT_DER) == 0;
        }
    }
    unsigned int status = 0;
    const bool verified = read &&
                          gnutls_x509_trust_list_verify_crt2(
                              trusted, chain.data(), static_cast<unsigned int>(chain.size()),
                              nullptr, 0, 0, &status, nullptr) == 0 &&
                          status == 0;
    for (gnutls_x509_crt_t certificate : chain)
        gnutls_x509_crt_deinit(certificate);
    return verified ? ClientCertificate::Trusted : ClientCertificate::Untrusted;
}

}  // namespace

RequestAuthentication::RequestAuthentication(const WebConfig& config, const ServerLimits& limits)
    : rules_(RulesOf(config)),
      rightPasswords_(limits.passwordsRemembered),
      failedChecks_(limits.failedChecksPerMinute, limits.addressesRemembered),
      checks_(limits.passwordChecksWaiting) {}

std::shared_ptr<const RequestAuthentication::Rules> RequestAuthentication::RulesOf(
    const WebConfig& config) {
    auto rules = std::make_shared<Rules>();
    if (config.tls) {
        rules->clientAuth = config.tls->clientAuth;
        rules->clientCas = config.tls->credentials;
    }
    rules->users = std::make_shared<const BasicAuthUsers>(config.users);
    return rules;
}

void RequestAuthentication::configure(const WebConfig& config) {
    auto rules = RulesOf(config);
    const auto users = rules->users;
    rules_.store(std::move(rules));
    // A pair found right under a hash this drops is never known again anyway (the hash is part of
    // its key); forgetting it leaves its room to the pairs still right.
    rightPasswords_.keepOnly(*users);
}

void RequestAuthentication::stop() {
    checks_.stop();
}

RequestAuthentication::Judgement RequestAuthentication::judge(const Client& client,
                                                              PasswordCheck& check,
                                                              const Suspension& suspension) {
    using CheckVerdict = PasswordCheckWorker::Verdict;
    // Judged by the configuration in force now, whatever was in force when the connection
    // began, or when its password's check was asked for.
    const auto rules = rules_.load();
    if (rules->clientAuth != ClientAuth::None) {
        const ClientCertificate shown = CheckClientCertificate(client.session, *rules->clientCas);
        // A connection made while no certificate was asked for has none to show.
        if (shown == ClientCertificate::Untrusted ||
            (shown == ClientCertificate::None &&
             rules->clientAuth == ClientAuth::RequireAndVerify)) {
            return {Verdict::CertificateRefused};
        }
    }
    if (rules->users->empty()) return {Verdict::Admitted};
    if (check.asked) return checked(*rules, check);
    if (client.user == nullptr || client.password == nullptr) return {Verdict::PasswordAsked};

    // A pair already found right from this address is let in, whatever else the address has
    // tried (a Prometheus with a wrong password in another job, clients behind one NAT); the
    // address is in the key, so no other address can try guesses against the cache.
    const std::string_view hash = rules->users->hashOf(client.user);
    std::optional<RightPasswordCache::Pair> pair;
    if (!hash.empty()) {
        pair = rightPasswords_.pair(client.address, client.user, hash, client.password);
        if (rightPasswords_.knows(*pair)) return {Verdict::Admitted};
    }
    if (const auto wait = failedChecks_.take(client.address, std::chrono::steady_clock::now()))
        return {Verdict::TooManyWrong, *wait};

    // bcrypt on the worker (an unknown user against a hash of the same cost), the request
    // suspended meanwhile so that its thread serves others.
    check.asked = true;
    check.user = client.user;
    check.hash = hash;
    suspension.suspend();
    const auto done = [this, &check, pair = std::move(pair), address = std::string(client.address),
                       resume = suspension.resume](CheckVerdict verdict) {
        if (verdict == CheckVerdict::Right) {
            rightPasswords_.remember(*pair);
            failedChecks_.giveBack(address, std::chrono::steady_clock::now());
        }
        check.verdict = verdict;
        resume();
    };
    // Refused unchecked, the guess still spends its check: else guessers from many hosts,
    // retrying at once, would keep the queue full for ever, and a Prometheus that comes after
    // a restart would never get its password checked.
    if (!checks_.submit(rules->users, client.user, client.password, done))
        done(CheckVerdict::NotChecked);
    return {Verdict::Checking};
}

RequestAuthentication::Judgement RequestAuthentication::checked(const Rules& rules,
                                                                const PasswordCheck& check) {
    switch (check.verdict.load()) {
        case PasswordCheckWorker::Verdict::Right:
            // Right under the user's hash when the check was asked for: only while it still is.
            if (!check.hash.empty() && rules.users->hashOf(check.user) == check.hash)
                return {Verdict::Admitted};
            return {Verdict::PasswordAsked};
        case PasswordCheckWorker::Verdict::Wrong:
            return {Verdict::PasswordAsked};
        case PasswordCheckWorker::Verdict::NotChecked:
            break;
    }
    return {Verdict::TooManyChecks, std::chrono::seconds(1)};
}

}  // namespace korvat::web
