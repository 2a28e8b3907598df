#include "web/WebConfig.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <tuple>
#include <utility>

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

// Closes a descriptor when it goes, however the read ends.
struct OpenFile {
    int descriptor;
    explicit OpenFile(int opened) : descriptor(opened) {}
    OpenFile(OpenFile&& other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

// The configuration's folder, opened once: the configuration and every file it names by a
// relative name are read from the folder its name led to then, so that a link to the folder
// switched meanwhile (the service hands over a new set of files so) never gives a mix of old
// and new files.
struct Folder {
    std::filesystem::path name;  // as given, for messages and for looking again later
    OpenFile opened;
    int error = 0;  // errno of a folder that could not be opened
};

Folder OpenFolder(const std::filesystem::path& name) {
    Folder folder{name, OpenFile{::open(name.empty() ? "." : name.c_str(),
                                        O_PATH | O_DIRECTORY | O_CLOEXEC)}};
    if (folder.opened.descriptor < 0) folder.error = errno;
    return folder;
}

// The text of `file`, `file` relative to `folder` or absolute; its stamp as it was opened goes
// into `read`, if given, even when it cannot be read, under its name through the folder's name
// as given, so that a later look follows a switched link.
std::string ReadFile(const std::string& configPath, const std::string& key, const Folder& folder,
                     const std::filesystem::path& file, std::vector<FileStamp>* read) {
    const std::filesystem::path named = folder.name / file;
    const auto cannot = [&](const std::string& why) {
        Refuse(configPath, key + ": cannot read " + named.string() + ": " + why);
    };
    if (folder.opened.descriptor < 0 && file.is_relative()) {
        if (read != nullptr) read->push_back(FileStamp::Of(named.string()));
        cannot(std::strerror(folder.error));
    }
    // Not blocking, so that a FIFO named for a file is refused rather than waited on.
    const OpenFile opened{
        ::openat(folder.opened.descriptor, file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat status {};
    if (opened.descriptor < 0 || ::fstat(opened.descriptor, &status) != 0) {
        const int error = errno;
        // Stamped as it can be seen, so that one there but unreadable is not taken for changed
        // at every look.
        if (read != nullptr) read->push_back(FileStamp::Of(named.string()));
        cannot(std::strerror(error));
    }
    if (read != nullptr) read->push_back(FileStamp::Of(named.string(), status));
    if (!S_ISREG(status.st_mode)) cannot("not a regular file");
    if (static_cast<std::uintmax_t>(status.st_size) > kLargestFile)
        Refuse(configPath, key + ": " + named.string() + " is over 1 MiB");
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t part = ::read(opened.descriptor, text.data() + got, text.size() - got);
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) cannot(std::strerror(errno));
        if (part == 0) break;  // cut short meanwhile: it reads as what it held
        got += static_cast<std::size_t>(part);
    }
    text.resize(got);
    return text;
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

// tls_server_config; none when it names no file and no client policy, which the exporters take
// as plain HTTP.
std::optional<TlsSettings> ReadTls(const std::string& configPath, const YAML::Node& node,
                                   const Folder& folder, std::vector<FileStamp>* read) {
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
    tls.certificatePem =
        ReadFile(configPath, "tls_server_config.cert_file", folder, certFile, read);
    tls.keyPem = ReadFile(configPath, "tls_server_config.key_file", folder, keyFile, read);
    // An empty file is what the service hands over for one missing from /etc/korvat-scan/.
    for (const auto& [key, file, pem] :
         {std::tuple(std::string("cert_file"), certFile, &tls.certificatePem),
          std::tuple(std::string("key_file"), keyFile, &tls.keyPem)}) {
        if (pem->find("-----BEGIN ") == std::string::npos)
            Refuse(configPath, "tls_server_config." + key + ": " + (folder.name / file).string() +
                                   " holds nothing in PEM");
    }
    std::shared_ptr<TlsCredentials> credentials;
    try {
        credentials = std::make_shared<TlsCredentials>(tls.certificatePem, tls.keyPem);
    } catch (const std::runtime_error& failure) {
        Refuse(configPath,
               std::string("tls_server_config.cert_file and key_file: ") + failure.what());
    }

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
            ReadFile(configPath, "tls_server_config.client_ca_file", folder, caFile, read);
        unsigned trusted = 0;
        try {
            trusted = credentials->trust(tls.clientCaPem);
        } catch (const std::runtime_error&) {
            // one GnuTLS cannot read holds no certificate it could check against
        }
        if (trusted == 0)
            Refuse(configPath, "tls_server_config.client_ca_file holds no certificate");
    }
    tls.credentials = std::move(credentials);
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

WebConfig LoadWebConfig(const std::string& path, std::vector<FileStamp>* read) {
    const std::filesystem::path file(path);
    // Files are named from the configuration's own folder, as the exporters do it.
    const Folder folder = OpenFolder(file.parent_path());
    const std::string text = ReadFile(path, "the file", folder, file.filename(), read);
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
        config.tls = ReadTls(path, tls->second, folder, read);
    if (const auto users = keys.find("basic_auth_users"); users != keys.end())
        config.users = ReadUsers(path, users->second);
    return config;
}

std::string DescribeWebConfig(const WebConfig& config) {
    std::string text = "plain HTTP";
    if (config.tls) {
        text = "TLS";
        if (config.tls->clientAuth == ClientAuth::RequireAndVerify)
            text += " with client certificates required";
        if (config.tls->clientAuth == ClientAuth::VerifyIfGiven)
            text += " with client certificates checked if given";
    }
    const std::size_t users = config.users.size();
    text += users == 0 ? ", no users"
                       : ", " + std::to_string(users) + (users == 1 ? " user" : " users");
    return text;
}

}  // namespace korvat::web
