#include "app/ErrorText.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace korvat {

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text.push_back('.');
    return text;
}

std::string StartupFailureReport(std::string_view kind, std::string_view moduleName,
                                 const void* place, std::string_view message) {
    char address[2 * sizeof(void*) + 1];
    std::snprintf(address, sizeof address, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                  reinterpret_cast<std::uintptr_t>(place));
    std::string report = "Exception ";
    report.append(kind).append(" in module ").append(moduleName);
    report.append(" at ").append(address).append(".\r\n").append(message);
    if (message.empty() || message.back() != '.') report.push_back('.');
    report.append("\r\n");
    return report;
}

std::string WithPlainLineEnds(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        plain.push_back(text[i]);
    }
    return plain;
}

}  // namespace korvat
