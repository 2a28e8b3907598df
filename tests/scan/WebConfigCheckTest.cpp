#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <string>

#include "scan/WebConfigCheck.h"
#include "support/NamedCase.h"

namespace korvat::scan {
namespace {

using korvat::testing::PrintTo;

// Made by htpasswd -nbBC 4.
constexpr const char* kHash = "$2y$04$FEy8nKE8gzn985pid44GYul23yWypytXHIJx1go79mzwaBc5a3G9a";

struct CheckCase {
    const char* name;
    std::string config;  // web.yml, beside a certificate and key (tls.crt, tls.key) and empty.crt
    int exitCode;
    const char* line;  // DIR: the folder
};

class WebConfigChecked : public ::testing::TestWithParam<CheckCase> {};

// Says what the agent would serve, or refuses in the agent's words with its exit status 2.
TEST_P(WebConfigChecked, SaysWhatTheAgentWouldDo) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string directory = folder.path().toStdString();
    const std::string command = "cd '" + directory +
                                "' && openssl req -x509 -newkey ec -pkeyopt "
                                "ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost "
                                "-keyout tls.key -out tls.crt 2>/dev/null && : >empty.crt";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
    if (GetParam().config != "<none>") std::ofstream(directory + "/web.yml") << GetParam().config;

    const WebConfigVerdict verdict = CheckWebConfig(directory + "/web.yml");
    std::string line = verdict.line;
    for (std::size_t at; (at = line.find(directory)) != std::string::npos;)
        line.replace(at, directory.size(), "DIR");
    EXPECT_EQ(verdict.exitCode, GetParam().exitCode);
    EXPECT_EQ(line, GetParam().line);
}

const std::string kTls = "tls_server_config:\n  cert_file: tls.crt\n  key_file: tls.key\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, WebConfigChecked,
    ::testing::Values(
        CheckCase{"Empty", "", 0, "korvat-scan: DIR/web.yml: good: plain HTTP, no users\n"},
        CheckCase{"TlsAndUsers",
                  kTls + "basic_auth_users:\n  alice: " + kHash + "\n  bob: " + kHash + "\n", 0,
                  "korvat-scan: DIR/web.yml: good: TLS, 2 users\n"},
        CheckCase{"ClientCertificatesRequired",
                  kTls + "  client_auth_type: RequireAndVerifyClientCert\n"
                         "  client_ca_file: tls.crt\n",
                  0,
                  "korvat-scan: DIR/web.yml: good: TLS with client certificates required, "
                  "no users\n"},
        CheckCase{"BrokenYaml", "basic_auth_users: [\n", 2,
                  "korvat-scan: web configuration DIR/web.yml: not YAML: end of sequence flow "
                  "not found at line 2\n"},
        CheckCase{"MissingCertificate",
                  "tls_server_config:\n  cert_file: nowhere.crt\n  key_file: tls.key\n", 2,
                  "korvat-scan: web configuration DIR/web.yml: tls_server_config.cert_file: "
                  "cannot read DIR/nowhere.crt: No such file or directory\n"},
        CheckCase{"EmptyCertificate",
                  "tls_server_config:\n  cert_file: empty.crt\n  key_file: tls.key\n", 2,
                  "korvat-scan: web configuration DIR/web.yml: tls_server_config.cert_file: "
                  "DIR/empty.crt holds nothing in PEM\n"},
        CheckCase{"NoFile", "<none>", 2,
                  "korvat-scan: web configuration DIR/web.yml: the file: cannot read "
                  "DIR/web.yml: No such file or directory\n"}),
    korvat::testing::kCaseName);

}  // namespace
}  // namespace korvat::scan
