#include "scan/WebConfigCheck.h"

#include <cstdio>

#include "web/WebConfig.h"

namespace korvat::scan {

WebConfigVerdict CheckWebConfig(const std::string& file) {
    try {
        const web::WebConfig config = web::LoadWebConfig(file);
        return {0, "korvat-scan: " + file + ": good: " + web::DescribeWebConfig(config) + "\n"};
    } catch (const web::WebConfigError& failure) {
        // The agent's own words, and its exit status, for a file it will not start with.
        return {2, std::string("korvat-scan: ") + failure.what() + "\n"};
    }
}

int RunWebConfigCheck(const std::string& file) {
    const WebConfigVerdict verdict = CheckWebConfig(file);
    std::FILE* stream = verdict.exitCode == 0 ? stdout : stderr;
    std::fwrite(verdict.line.data(), 1, verdict.line.size(), stream);
    if (std::fflush(stream) != 0 && verdict.exitCode == 0) return 1;
    return verdict.exitCode;
}

}  // namespace korvat::scan
