// Reads a web configuration as korvat-scan does and says in one line what it asks for, in
// korvat-scan's own words, or why it is refused (exit 2), for check-web-config to hold against
// promtool's judgement.
#include <cstdio>

#include "web/WebConfig.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: web_config_check FILE\n", stderr);
        return 2;
    }
    try {
        const korvat::web::WebConfig config = korvat::web::LoadWebConfig(argv[1]);
        std::printf("%s\n", korvat::web::DescribeWebConfig(config).c_str());
        return 0;
    } catch (const korvat::web::WebConfigError& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
}
