#include "tools/scan/CellText.h"

#include <QList>
#include <QString>

#include <cstdio>

#include "base/DisplayText.h"

namespace korvat::scan {

namespace {

bool IsControl(char32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
}

// A character written as its code, in the form an escape wants.
std::string Code(const char* format, char32_t codePoint) {
    char code[8];
    std::snprintf(code, sizeof code, format, static_cast<unsigned>(codePoint));
    return code;
}

// The text as korvat's window shows it, as UTF-8, with each character for which `escape`
// gives text replaced by that text.
template <typename Escape>
std::string Rewritten(std::string_view bytes, Escape escape) {
    QString out;
    for (const char32_t codePoint : DisplayText(bytes).toUcs4()) {
        const std::string escaped = escape(codePoint);
        out += escaped.empty() ? QString::fromUcs4(&codePoint, 1) : QString::fromLatin1(escaped);
    }
    return out.toStdString();
}

}  // namespace

std::string EscapedCellText(std::string_view bytes) {
    return Rewritten(bytes, [](char32_t codePoint) -> std::string {
        if (codePoint == '\\') return "\\\\";
        if (IsControl(codePoint)) return Code("\\x%02x", codePoint);
        return {};
    });
}

std::string JsonStringLiteral(std::string_view bytes) {
    return '"' +
           Rewritten(bytes,
                     [](char32_t codePoint) -> std::string {
                         if (codePoint == '"') return "\\\"";
                         if (codePoint == '\\') return "\\\\";
                         if (IsControl(codePoint)) return Code("\\u%04x", codePoint);
                         return {};
                     }) +
           '"';
}

std::size_t DisplayColumns(std::string_view utf8) {
    std::size_t columns = 0;
    for (const char byte : utf8) {
        if ((static_cast<unsigned char>(byte) & 0xc0) != 0x80) ++columns;
    }
    return columns;
}

}  // namespace korvat::scan
