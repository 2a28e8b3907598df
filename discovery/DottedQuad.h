#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvat {

// Room for the longest address text, "255.255.255.255".
using DottedQuadText = std::array<char, 15>;

// An IPv4 address (in host byte order) as the reply line begins with it: four decimal parts
// without leading zeros, joined by dots, as inet_ntop writes it. Written by hand, since it runs
// for every datagram and inet_ntop costs more than storing the answer. The view is into `text`.
std::string_view DottedQuad(std::uint32_t address, DottedQuadText& text) noexcept;

}  // namespace korvat
