#pragma once

#include <gnutls/gnutls.h>

#include <stdexcept>
#include <string>

namespace korvat::web {

// A certificate with its key, and the CAs that sign the clients' certificates, made ready for
// GnuTLS when the web configuration is read, so that a connection only points its TLS session
// at them. Each connection holds the ones it began with until it closes.
class TlsCredentials {
public:
    // Throws std::runtime_error with GnuTLS's reason when the PEM texts cannot be read or the
    // key is not the certificate's.
    TlsCredentials(const std::string& certificatePem, const std::string& keyPem);
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;
    ~TlsCredentials();

    // The CAs whose clients' certificates are taken; how many certificates `caPem` held. Throws
    // as the constructor does.
    unsigned trust(const std::string& caPem);

    gnutls_certificate_credentials_t get() const { return credentials_; }

private:
    gnutls_certificate_credentials_t credentials_ = nullptr;
};

}  // namespace korvat::web
