// Reads a web configuration as korvat-scan does and says in one line what it asks for, or why
// it is refused (exit 2), for check-web-config to hold against promtool's judgement.
#include <cstdio>
#include <string>

#include "web/WebConfig.h"

namespace {

std::string Summary(const korvat::web::WebConfig& config) {
    using korvat::web::ClientAuth;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: web_config_check FILE\n", stderr);
        return 2;
    }
    try {
        std::printf("%s\n", Summary(korvat::web::LoadWebConfig(argv[1])).c_str());
        return 0;
    } catch (const korvat::web::WebConfigError& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
}
