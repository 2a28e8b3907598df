#include "discovery/DottedQuad.h"

namespace korvat {

std::string_view DottedQuad(std::uint32_t address, DottedQuadText& text) noexcept {
    char* out = text.data();
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = address >> shift & 0xffu;
        if (part >= 100) *out++ = static_cast<char>('0' + part / 100);
        if (part >= 10) *out++ = static_cast<char>('0' + part / 10 % 10);
        *out++ = static_cast<char>('0' + part % 10);
        if (shift > 0) *out++ = '.';
    }
    return std::string_view(text.data(), static_cast<std::size_t>(out - text.data()));
}

}  // namespace korvat
