#include "scan/CellText.h"

#include <QChar>
#include <QString>

#include <algorithm>

#include <locale.h>
#include <wchar.h>

#include "base/DisplayText.h"

namespace korvat::scan {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsControl(char32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
}

// Printable ASCII that needs no escape in the terminal's text.
bool IsPlainAscii(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7f && byte != '\\';
}

// Characters that change how the text around them is shown, or where it goes, without
// showing themselves.
bool IsInvisibleFormatting(char32_t codePoint) {
    if (codePoint < 0xa0) return false;
    switch (QChar::category(codePoint)) {
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

void AppendHex(std::string& out, std::string_view prefix, char32_t value, int digits) {
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHexDigits[(value >> shift) & 0xf];
}

// \xNN, \uNNNN or \UNNNNNNNN; returns its length, which is also the cells it takes.
std::size_t AppendCodeEscape(std::string& out, char32_t codePoint) {
    if (codePoint <= 0xff) {
        AppendHex(out, "\\x", codePoint, 2);
        return 4;
    }
    if (codePoint <= 0xffff) {
        AppendHex(out, "\\u", codePoint, 4);
        return 6;
    }
    AppendHex(out, "\\U", codePoint, 8);
    return 10;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xc0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xe0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
}

// Calls `visit` with every character of the text korvat's window shows for `bytes`. Only text
// beyond ASCII goes through DisplayText's decoding, once per field.
template <typename Visit>
void ForEachShownCharacter(std::string_view bytes, Visit visit) {
    const QString shown = DisplayText(bytes);
    const QChar* units = shown.constData();
    const qsizetype count = shown.size();
    for (qsizetype i = 0; i < count; ++i) {
        char32_t codePoint = units[i].unicode();
        if (units[i].isHighSurrogate() && i + 1 < count && units[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(units[i], units[i + 1]);
            ++i;
        }
        visit(codePoint);
    }
}

// Appends `bytes` when they are all ASCII, the runs that `plain` takes as they are and every
// other byte through `escape`. Returns false, with `out` as it was, at the first byte beyond
// ASCII: such a field goes the long way.
template <typename Plain, typename Escape>
bool AppendAscii(std::string& out, std::string_view bytes, Plain plain, Escape escape) {
    const std::size_t start = out.size();
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (plain(byte)) continue;
        if (byte >= 0x80) {
            out.resize(start);
            return false;
        }
        out.append(bytes.substr(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        escape(byte);
    }
    out.append(bytes.substr(plainFrom));
    return true;
}

// Decodes one character of valid UTF-8 at `at`, moving `at` past it.
char32_t NextCodePoint(std::string_view utf8, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(utf8[at++]);
    if (lead < 0x80) return lead;
    const int more = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
    char32_t codePoint = lead & (0x3f >> more);
    for (int k = 0; k < more && at < utf8.size(); ++k)
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[at++]) & 0x3f);
    return codePoint;
}

}  // namespace

int CharacterCells(char32_t codePoint) {
    if (codePoint >= 0x20 && codePoint < 0x7f) return 1;
    // The widths of a UTF-8 locale whatever the user's is; the C library has no call that
    // takes a locale, so it is made this thread's for the moment.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    const locale_t previous = utf8 ? ::uselocale(utf8) : locale_t{};
    const int cells = ::wcwidth(static_cast<wchar_t>(codePoint));
    if (utf8) ::uselocale(previous);
    return cells;
}

std::size_t AppendEscapedCellText(std::string& out, std::string_view bytes, Charset charset) {
    // In plain ASCII every character is the byte itself and every byte written takes one cell.
    const std::size_t start = out.size();
    if (AppendAscii(out, bytes, IsPlainAscii, [&out](unsigned char byte) {
            if (byte == '\\') {
                out += "\\\\";
            } else {
                AppendCodeEscape(out, byte);
            }
        })) {
        return out.size() - start;
    }
    std::size_t cells = 0;
    ForEachShownCharacter(bytes, [&](char32_t codePoint) {
        if (codePoint < 0x80 && IsPlainAscii(static_cast<unsigned char>(codePoint))) {
            out += static_cast<char>(codePoint);
            ++cells;
        } else if (codePoint == '\\') {
            out += "\\\\";
            cells += 2;
        } else if (charset == Charset::Ascii && codePoint >= 0x80) {
            std::string utf8;
            AppendUtf8(utf8, codePoint);
            for (const char byte : utf8)
                cells += AppendCodeEscape(out, static_cast<unsigned char>(byte));
        } else if (IsControl(codePoint) || IsInvisibleFormatting(codePoint)) {
            cells += AppendCodeEscape(out, codePoint);
        } else if (const int width = CharacterCells(codePoint); width < 0) {
            cells += AppendCodeEscape(out, codePoint);
        } else {
            AppendUtf8(out, codePoint);
            cells += static_cast<std::size_t>(width);
        }
    });
    return cells;
}

std::string EscapedCellText(std::string_view bytes, Charset charset) {
    std::string out;
    AppendEscapedCellText(out, bytes, charset);
    return out;
}

void AppendJsonStringLiteral(std::string& out, std::string_view bytes, Charset charset) {
    const auto appendAscii = [&out](unsigned char byte) {
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (IsControl(byte)) {
            AppendHex(out, "\\u", byte, 4);
        } else {
            out += static_cast<char>(byte);
        }
    };
    out += '"';
    const auto plain = [](unsigned char byte) { return IsPlainAscii(byte) && byte != '"'; };
    if (!AppendAscii(out, bytes, plain, appendAscii)) {
        ForEachShownCharacter(bytes, [&](char32_t codePoint) {
            if (codePoint < 0x80) {
                appendAscii(static_cast<unsigned char>(codePoint));
            } else if (IsControl(codePoint) || IsInvisibleFormatting(codePoint) ||
                       charset == Charset::Ascii) {
                if (codePoint <= 0xffff) {
                    AppendHex(out, "\\u", codePoint, 4);
                } else {
                    AppendHex(out, "\\u", QChar::highSurrogate(codePoint), 4);
                    AppendHex(out, "\\u", QChar::lowSurrogate(codePoint), 4);
                }
            } else {
                AppendUtf8(out, codePoint);
            }
        });
    }
    out += '"';
}

std::string JsonStringLiteral(std::string_view bytes, Charset charset) {
    std::string out;
    AppendJsonStringLiteral(out, bytes, charset);
    return out;
}

std::size_t DisplayColumns(std::string_view utf8) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        columns += static_cast<std::size_t>(std::max(0, CharacterCells(NextCodePoint(utf8, at))));
    }
    return columns;
}

std::size_t BytesWithinColumns(std::string_view utf8, std::size_t columns) {
    // No character takes more cells than it has bytes.
    if (utf8.size() <= columns) return utf8.size();
    std::size_t used = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t from = at;
        const char32_t codePoint = NextCodePoint(utf8, at);
        used += static_cast<std::size_t>(std::max(0, CharacterCells(codePoint)));
        if (used > columns) return from;
    }
    return utf8.size();
}

}  // namespace korvat::scan
