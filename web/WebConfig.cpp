#include "web/WebConfig.h"

#include <crypt.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

namespace korvat::web {

namespace {

// A web configuration, a certificate or a key is a few KiB; anything far larger is a mistake.
constexpr std::uintmax_t kLargestFile = 1 << 20;

// Keys of the shared format that korvat-scan does not carry out: refused by name rather than
// quietly ignored, so that nobody believes a setting is in force when it is not.
const std::set<std::string> kUnsupportedTop = {"http_server_config"};
const std::set<std::string> kUnsupportedTls = {"cert",
                                               "key",
                                               "client_ca",
                                               "client_allowed_sans",
                                               "min_version",
                                               "max_version",
                                               "cipher_suites",
                                               "prefer_server_cipher_suites",
                                               "curve_preferences"};

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw WebConfigError("web configuration " + path + ": " + why);
}

std::string ReadFile(const std::string& configPath, const std::string& key,
                     const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) Refuse(configPath, key + ": cannot read " + file.string() + ": " + error.message());
    if (size > kLargestFile) Refuse(configPath, key + ": " + file.string() + " is over 1 MiB");
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    if (!stream) Refuse(configPath, key + ": cannot read " + file.string());
    return text.str();
}

// The keys of a mapping, each once, checked against those we take and those we refuse.
std::map<std::string, YAML::Node> KeysOf(const std::string& configPath, const YAML::Node& node,
                                         const std::string& where,
                                         const std::set<std::string>& taken,
                                         const std::set<std::string>& unsupported) {
    const std::string prefix = where.empty() ? "" : where + ".";
    if (!node.IsMap())
        Refuse(configPath, (where.empty() ? "the file" : where) + " is not a mapping");
    std::map<std::string, YAML::Node> keys;
    for (const auto& entry : node) {
        if (!entry.first.IsScalar()) Refuse(configPath, "a key of " + where + " is not a name");
        const std::string key = entry.first.Scalar();
        if (unsupported.count(key) != 0) Refuse(configPath, prefix + key + " is not supported");
        if (taken.count(key) == 0) Refuse(configPath, "unknown key " + prefix + key);
        if (!keys.emplace(key, entry.second).second)
            Refuse(configPath, prefix + key + " is given twice");
    }
    return keys;
}

// A scalar's text; a null (key: with nothing after it) reads as empty, as in the Go format.
std::string TextOf(const std::string& configPath, const std::string& key, const YAML::Node& node) {
    if (node.IsNull()) return {};
    if (!node.IsScalar()) Refuse(configPath, key + " is not a string");
    return node.Scalar();
}

// Whether `pem` is a certificate and `keyPem` its private key; a message saying why not.
std::string PairProblem(const std::string& pem, const std::string& keyPem) {
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) < 0) return "out of memory";
    const gnutls_datum_t cert{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                              static_cast<unsigned>(pem.size())};
    const gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(keyPem.data())),
                             static_cast<unsigned>(keyPem.size())};
    const int result =
        gnutls_certificate_set_x509_key_mem(credentials, &cert, &key, GNUTLS_X509_FMT_PEM);
    gnutls_certificate_free_credentials(credentials);
    return result < 0 ? gnutls_strerror(result) : "";
}

// How many certificates a PEM text holds; 0 when none can be read.
unsigned CertificatesIn(const std::string& pem) {
    gnutls_x509_crt_t* list = nullptr;
    unsigned count = 0;
    const gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                              static_cast<unsigned>(pem.size())};
    if (gnutls_x509_crt_list_import2(&list, &count, &data, GNUTLS_X509_FMT_PEM, 0) < 0) return 0;
    for (unsigned i = 0; i < count; ++i)
        gnutls_x509_crt_deinit(list[i]);
    gnutls_free(list);
    return count;
}

// tls_server_config; none when it names no file and no client policy, which the exporters take
// as plain HTTP.
std::optional<TlsSettings> ReadTls(const std::string& configPath, const YAML::Node& node,
                                   const std::filesystem::path& directory) {
    if (node.IsNull()) return std::nullopt;
    const auto keys =
        KeysOf(configPath, node, "tls_server_config",
               {"cert_file", "key_file", "client_ca_file", "client_auth_type"}, kUnsupportedTls);
    const auto text = [&](const std::string& key) {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string()
                                   : TextOf(configPath, "tls_server_config." + key, found->second);
    };
    const std::string certFile = text("cert_file");
    const std::string keyFile = text("key_file");
    const std::string caFile = text("client_ca_file");
    const std::string authType = text("client_auth_type");
    if (certFile.empty() && keyFile.empty() && caFile.empty() && authType.empty())
        return std::nullopt;
    if (certFile.empty()) Refuse(configPath, "tls_server_config.cert_file is missing");
    if (keyFile.empty()) Refuse(configPath, "tls_server_config.key_file is missing");

    TlsSettings tls;
    // Files are named from the configuration's own folder, as the exporters do it.
    tls.certificatePem = ReadFile(configPath, "tls_server_config.cert_file", directory / certFile);
    tls.keyPem = ReadFile(configPath, "tls_server_config.key_file", directory / keyFile);
    // An empty file is what the service hands over for one missing from /etc/korvat-scan/.
    for (const auto& [key, file, pem] :
         {std::tuple(std::string("cert_file"), certFile, &tls.certificatePem),
          std::tuple(std::string("key_file"), keyFile, &tls.keyPem)}) {
        if (pem->find("-----BEGIN ") == std::string::npos)
            Refuse(configPath, "tls_server_config." + key + ": " + (directory / file).string() +
                                   " holds nothing in PEM");
    }
    if (const std::string problem = PairProblem(tls.certificatePem, tls.keyPem); !problem.empty())
        Refuse(configPath, "tls_server_config.cert_file and key_file: " + problem);

    if (authType.empty() || authType == "NoClientCert") {
        tls.clientAuth = ClientAuth::None;
    } else if (authType == "VerifyClientCertIfGiven") {
        tls.clientAuth = ClientAuth::VerifyIfGiven;
    } else if (authType == "RequireAndVerifyClientCert") {
        tls.clientAuth = ClientAuth::RequireAndVerify;
    } else if (authType == "RequestClientCert" || authType == "RequireAnyClientCert") {
        Refuse(configPath, "tls_server_config.client_auth_type " + authType +
                               " is not supported (a certificate nobody checks proves nothing); "
                               "use VerifyClientCertIfGiven or RequireAndVerifyClientCert");
    } else {
        Refuse(configPath, "tls_server_config.client_auth_type '" + authType +
                               "' is not one of "
                               "NoClientCert, VerifyClientCertIfGiven, RequireAndVerifyClientCert");
    }
    if (!caFile.empty() && tls.clientAuth == ClientAuth::None)
        Refuse(configPath,
               "tls_server_config.client_ca_file is set, but client_auth_type "
               "does not ask for a client certificate");
    if (caFile.empty() && tls.clientAuth != ClientAuth::None)
        Refuse(configPath,
               "tls_server_config.client_auth_type " + authType + " needs client_ca_file");
    if (!caFile.empty()) {
        tls.clientCaPem =
            ReadFile(configPath, "tls_server_config.client_ca_file", directory / caFile);
        if (CertificatesIn(tls.clientCaPem) == 0)
            Refuse(configPath, "tls_server_config.client_ca_file holds no certificate");
    }
    return tls;
}

BasicAuthUsers ReadUsers(const std::string& configPath, const YAML::Node& node) {
    if (node.IsNull()) return {};
    if (!node.IsMap()) Refuse(configPath, "basic_auth_users is not a mapping of names to hashes");
    // What htpasswd -nB writes: $2y$, a two-digit cost, 22 characters of salt, 31 of hash.
    static const std::regex bcrypt(R"(\$2[aby]\$[0-9]{2}\$[./A-Za-z0-9]{53})");
    std::map<std::string, std::string> hashes;
    for (const auto& entry : node) {
        if (!entry.first.IsScalar()) Refuse(configPath, "a user name is not a string");
        const std::string user = entry.first.Scalar();
        const std::string key = "basic_auth_users." + user;
        const std::string hash = TextOf(configPath, key, entry.second);
        // The hash itself is never repeated in a message: it is as good as a password to crack.
        if (!std::regex_match(hash, bcrypt) || ::crypt_checksalt(hash.c_str()) != CRYPT_SALT_OK)
            Refuse(configPath, key + " is not a bcrypt hash (make one with htpasswd -nBC 10)");
        const int cost = std::stoi(hash.substr(4, 2));
        if (cost < 4 || cost > 31)
            Refuse(configPath,
                   key + ": bcrypt cost " + std::to_string(cost) + " is outside 4 to 31");
        if (!hashes.emplace(user, hash).second) Refuse(configPath, key + " is given twice");
    }
    return BasicAuthUsers(std::move(hashes));
}

}  // namespace

WebConfig LoadWebConfig(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string text = ReadFile(path, "the file", file);
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& failure) {
        Refuse(path,
               "not YAML: " + failure.msg + " at line " + std::to_string(failure.mark.line + 1));
    }
    WebConfig config;
    if (root.IsNull()) return config;  // an empty file: plain HTTP, no passwords
    const auto keys =
        KeysOf(path, root, "", {"tls_server_config", "basic_auth_users"}, kUnsupportedTop);
    if (const auto tls = keys.find("tls_server_config"); tls != keys.end())
        config.tls = ReadTls(path, tls->second, file.parent_path());
    if (const auto users = keys.find("basic_auth_users"); users != keys.end())
        config.users = ReadUsers(path, users->second);
    return config;
}

}  // namespace korvat::web
