#pragma once

namespace korvat::testing {

// Ends the process with exit code 1, after tests/support/sealed-network has said why on
// standard error, unless this process runs in a network namespace from which no datagram can
// leave the machine. Programs of the suite that open sockets or start korvat or korvat-device
// call it before anything else; `who` names them in the message.
void RequireSealedNetwork(const char* who);

}  // namespace korvat::testing
