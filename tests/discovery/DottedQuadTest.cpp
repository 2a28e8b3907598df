#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "discovery/DottedQuad.h"

namespace korvat {
namespace {

// Every part takes each width and each digit at its edges, in every position; inet_ntop, which
// wrote the sender's address before, is the oracle.
TEST(DottedQuad, WritesEveryAddressAsInetNtopDoes) {
    const unsigned parts[] = {0, 1, 9, 10, 19, 90, 99, 100, 109, 199, 200, 209, 250, 255};
    for (unsigned a : parts) {
        for (unsigned b : parts) {
            for (unsigned c : parts) {
                for (unsigned d : parts) {
                    const std::uint32_t address = a << 24 | b << 16 | c << 8 | d;
                    in_addr network{htonl(address)};
                    char expected[INET_ADDRSTRLEN] = "";
                    ASSERT_NE(inet_ntop(AF_INET, &network, expected, sizeof expected), nullptr);
                    DottedQuadText text;
                    ASSERT_EQ(DottedQuad(address, text), std::string(expected));
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvat
