#include "web/AcceptedEncodings.h"

#include <algorithm>
#include <cctype>

namespace korvat::web {

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// "q=0", "q=0.0", "q=0.000" refuse the coding; any other weight takes it.
bool RefusedByWeight(std::string_view parameters) {
    for (std::size_t at = 0; at != std::string_view::npos;) {
        const std::size_t next = parameters.find(';', at);
        const std::string_view parameter = Trimmed(parameters.substr(at, next - at));
        at = next == std::string_view::npos ? next : next + 1;
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') ||
            parameter[1] != '=') {
            continue;
        }
        const std::string_view weight = Trimmed(parameter.substr(2));
        return !weight.empty() && weight.find_first_not_of("0.") == std::string_view::npos;
    }
    return false;
}

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
    for (std::size_t at = 0; at != std::string_view::npos;) {
        const std::size_t next = acceptEncoding.find(',', at);
        const std::string_view coding = acceptEncoding.substr(at, next - at);
        at = next == std::string_view::npos ? next : next + 1;
        const std::size_t semicolon = coding.find(';');
        const std::string_view name = Trimmed(coding.substr(0, semicolon));
        if (!SameIgnoringCase(name, "gzip") && name != "*") continue;
        return semicolon == std::string_view::npos ||
               !RefusedByWeight(coding.substr(semicolon + 1));
    }
    return false;
}

}  // namespace korvat::web
