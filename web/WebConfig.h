#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "web/BasicAuthUsers.h"

namespace korvat::web {

// Whether and how a client must show a certificate signed by client_ca_file.
enum class ClientAuth {
    None,              // NoClientCert
    VerifyIfGiven,     // VerifyClientCertIfGiven
    RequireAndVerify,  // RequireAndVerifyClientCert
};

// tls_server_config, its files read once at start: nothing is read again later.
struct TlsSettings {
    std::string certificatePem;  // cert_file
    std::string keyPem;          // key_file
    std::string clientCaPem;     // client_ca_file; empty when clientAuth is None
    ClientAuth clientAuth = ClientAuth::None;
};

// What --web.config.file asks of the metrics server, in the format Prometheus' exporters
// share (exporter-toolkit's web configuration).
struct WebConfig {
    std::optional<TlsSettings> tls;  // none: plain HTTP
    BasicAuthUsers users;            // empty: no authentication
};

// A web configuration korvat-scan will not start with; the message names the key and why.
struct WebConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads and checks the whole file before anything is applied; throws WebConfigError.
WebConfig LoadWebConfig(const std::string& path);

}  // namespace korvat::web
