#include "simulator/HexText.h"

namespace korvat::device {

namespace {

int DigitValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

}  // namespace

std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

std::optional<std::string> FromHex(std::string_view text) {
    std::string bytes;
    std::size_t position = 0;
    while (position < text.size()) {
        if (text[position] == ' ' || text[position] == ':') {
            ++position;
            continue;
        }
        if (position + 1 >= text.size()) return std::nullopt;
        int high = DigitValue(text[position]);
        int low = DigitValue(text[position + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high << 4 | low);
        position += 2;
    }
    return bytes;
}

}  // namespace korvat::device
