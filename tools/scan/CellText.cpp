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

void AppendUtf8(std::string& out, char32_t codePoint) {
    const auto byte = [&out](char32_t bits) { out += static_cast<char>(bits); };
    if (codePoint < 0x80) {
        byte(codePoint);
    } else if (codePoint < 0x800) {
        byte(0xc0 | codePoint >> 6);
        byte(0x80 | (codePoint & 0x3f));
    } else if (codePoint < 0x10000) {
        byte(0xe0 | codePoint >> 12);
        byte(0x80 | (codePoint >> 6 & 0x3f));
        byte(0x80 | (codePoint & 0x3f));
    } else {
        byte(0xf0 | codePoint >> 18);
        byte(0x80 | (codePoint >> 12 & 0x3f));
        byte(0x80 | (codePoint >> 6 & 0x3f));
        byte(0x80 | (codePoint & 0x3f));
    }
}

void AppendCode(std::string& out, const char* format, char32_t codePoint) {
    char code[8];
    std::snprintf(code, sizeof code, format, static_cast<unsigned>(codePoint));
    out += code;
}

template <typename Escape>
std::string Rewritten(std::string_view bytes, Escape escape) {
    std::string out;
    out.reserve(bytes.size());
    const QString shown = DisplayText(bytes);
    for (const auto codePoint : shown.toUcs4()) {
        if (!escape(out, codePoint)) AppendUtf8(out, codePoint);
    }
    return out;
}

}  // namespace

std::string EscapedCellText(std::string_view bytes) {
    return Rewritten(bytes, [](std::string& out, char32_t codePoint) {
        if (codePoint == '\\') {
            out += "\\\\";
        } else if (IsControl(codePoint)) {
            AppendCode(out, "\\x%02x", codePoint);
        } else {
            return false;
        }
        return true;
    });
}

std::string JsonStringLiteral(std::string_view bytes) {
    std::string body = Rewritten(bytes, [](std::string& out, char32_t codePoint) {
        if (codePoint == '"' || codePoint == '\\') {
            out += '\\';
            out += static_cast<char>(codePoint);
        } else if (IsControl(codePoint)) {
            AppendCode(out, "\\u%04x", codePoint);
        } else {
            return false;
        }
        return true;
    });
    return '"' + body + '"';
}

std::size_t DisplayColumns(std::string_view utf8) {
    std::size_t columns = 0;
    for (const char byte : utf8) {
        if ((static_cast<unsigned char>(byte) & 0xc0) != 0x80) ++columns;
    }
    return columns;
}

}  // namespace korvat::scan
