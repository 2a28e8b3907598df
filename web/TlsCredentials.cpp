/*
 * Wraps GnuTLS's certificate credentials so that a failed call becomes an exception and the handle
 * is freed with its owner.
 */
#include "web/TlsCredentials.h"

namespace korvat::web {

namespace {

// Borrows the text without copying it, so the string must outlive the datum.
gnutls_datum_t Datum(const std::string& text) {
    return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
            static_cast<unsigned>(text.size())};
}

// Only negative results are errors; a count, such as 2 certificates added in trust, passes.
void Check(int result) {
    if (result < 0) throw std::runtime_error(gnutls_strerror(result));
}

}  // namespace

TlsCredentials::TlsCredentials(const std::string& certificatePem, const std::string& keyPem) {
    Check(gnutls_certificate_allocate_credentials(&credentials_));
    const gnutls_datum_t certificate = Datum(certificatePem);
    const gnutls_datum_t key = Datum(keyPem);
    const int result =
        gnutls_certificate_set_x509_key_mem(credentials_, &certificate, &key, GNUTLS_X509_FMT_PEM);
    // A constructor that throws gets no destructor call, so the handle is freed here before Check
    // throws.
    if (result < 0) {
        gnutls_certificate_free_credentials(credentials_);
        Check(result);
    }
}

TlsCredentials::~TlsCredentials() {
    gnutls_certificate_free_credentials(credentials_);
}

unsigned TlsCredentials::trust(const std::string& caPem) {
    const gnutls_datum_t ca = Datum(caPem);
    const int added = gnutls_certificate_set_x509_trust_mem(credentials_, &ca, GNUTLS_X509_FMT_PEM);
    Check(added);
    return static_cast<unsigned>(added);
}

}  // namespace korvat::web
