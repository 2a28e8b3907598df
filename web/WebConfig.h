#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "web/BasicAuthUsers.h"
#include "web/FileStamp.h"
#include "web/TlsCredentials.h"

namespace korvat::web {

// Whether and how a client must show a certificate signed by client_ca_file.
enum class ClientAuth {
    None,              // NoClientCert
    VerifyIfGiven,     // VerifyClientCertIfGiven
    RequireAndVerify,  // RequireAndVerifyClientCert
};

// tls_server_config, as its files held it when it was read.
struct TlsSettings {
    std::string certificatePem;  // cert_file
    std::string keyPem;          // key_file
    std::string clientCaPem;     // client_ca_file; empty when clientAuth is None
    ClientAuth clientAuth = ClientAuth::None;
    // The three above, ready for GnuTLS.
    std::shared_ptr<const TlsCredentials> credentials;
};

// What --web.config.file asks of the metrics server, in the format Prometheus' exporters
// share (exporter-toolkit's web configuration).
struct WebConfig {
    std::optional<TlsSettings> tls;  // none: plain HTTP
    BasicAuthUsers users;            // empty: no authentication
};

// A web configuration korvat-scan will not start or go on with; the message names the key and
// why.
struct WebConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads and checks the whole file, and every file it names, before anything is applied; throws
// WebConfigError. `read`, if given, gets the stamp of each file as it was read, the one that
// could not be read included, so that a change to any of them can be told.
// Relative names in the file are read from its folder as its name led to it when the file was
// opened, every one of them from the same folder however a link on the way changes meanwhile.
WebConfig LoadWebConfig(const std::string& path, std::vector<FileStamp>* read = nullptr);

// What a configuration asks for, in a few words: "TLS with client certificates required,
// 2 users", "plain HTTP, no users".
std::string DescribeWebConfig(const WebConfig& config);

}  // namespace korvat::web
