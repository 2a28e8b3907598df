#pragma once

#include <cstdint>
#include <string>

namespace korvat::testing {

// The whole answer to one request to a server on loopback, its headers and body as sent, or
// "(no connection)". HTTP/1.0, so that the server closes the connection once it has answered.
std::string AskLoopback(std::uint16_t port, const std::string& method, const std::string& path,
                        const std::string& headers = "");

// The body of such an answer, or "(no answer)".
std::string BodyOf(const std::string& answer);

}  // namespace korvat::testing
