#include "base/LineComparison.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace korvat {

namespace {
constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
    }
    return table;
}
constexpr auto kFold = MakeFoldTable();
}  // namespace

int CompareIgnoringCase(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    const auto* left = reinterpret_cast<const unsigned char*>(a.data());
    const auto* right = reinterpret_cast<const unsigned char*>(b.data());
    std::size_t i = 0;
    // Lines that are equal, or share a long head (one device's answers), are the common case:
    // skip identical bytes eight at a time; case only matters where the bytes differ.
    for (; i + sizeof(std::uint64_t) <= common; i += sizeof(std::uint64_t)) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, left + i, sizeof x);
        std::memcpy(&y, right + i, sizeof y);
        if (x != y) break;
    }
    for (; i < common; ++i) {
        if (left[i] == right[i]) continue;
        const int difference = kFold[left[i]] - kFold[right[i]];
        if (difference != 0) return difference;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace korvat
