#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <ostream>
#include <string>

#include "web/ClientAddressKey.h"

namespace korvat::web {
namespace {

std::string KeyOf(const std::string& text) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return ClientAddressKey(reinterpret_cast<const sockaddr*>(&v4));
    }
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr), 1) << text;
    v6.sin6_family = AF_INET6;
    return ClientAddressKey(reinterpret_cast<const sockaddr*>(&v6));
}

struct KeyCase {
    const char* name;
    std::string a;
    std::string b;
    bool same;
};

void PrintTo(const KeyCase& key, std::ostream* out) {
    *out << key.name;
}

class ClientKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ClientKeys, NameOneClientOnce) {
    EXPECT_FALSE(KeyOf(GetParam().a).empty());
    EXPECT_EQ(KeyOf(GetParam().a) == KeyOf(GetParam().b), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ClientKeys,
    ::testing::Values(KeyCase{"SameIpv4", "192.168.1.20", "192.168.1.20", true},
                      KeyCase{"OtherIpv4", "192.168.1.20", "192.168.1.21", false},
                      KeyCase{"Ipv4MappedIsIpv4", "::ffff:192.168.1.20", "192.168.1.20", true},
                      KeyCase{"SameIpv6Slash64", "2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true},
                      KeyCase{"OtherIpv6Slash64", "2001:db8:1:2::1", "2001:db8:1:3::1", false},
                      KeyCase{"Ipv6IsNotIpv4", "::c0a8:114", "192.168.1.20", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientAddressKey, NothingForNoAddress) {
    EXPECT_TRUE(ClientAddressKey(nullptr).empty());
}

}  // namespace
}  // namespace korvat::web
