#pragma once

#include <functional>
#include <string>

#include "web/MetricsServer.h"

namespace korvat::web {

// The server's side of MetricsServerProcess: a program started by it finds these arguments and
// serves for the program that started it until that one hangs up or ends.
//
// What it is started with: argv[1] kServeForAgentArgument, argv[2] the agent's process id,
// argv[3] (when given) the web configuration's file; the socket to the agent as descriptor
// kAgentSocketDescriptor and the memory file of counts, if any, as kSharedFileDescriptor.
inline constexpr const char* kServeForAgentArgument = "--metrics-server-process";
inline constexpr int kAgentSocketDescriptor = 3;
inline constexpr int kSharedFileDescriptor = 4;

bool StartedToServeForAgent(int argc, char** argv);

// Serves; returns the process' exit code. `tail` and `freshness` are asked at every scrape (see
// MetricsServer); `log` says what became of a configuration read again, one line each.
int ServeForAgent(int argc, char** argv, MetricsServer::Tail tail,
                  MetricsServer::Freshness freshness, std::function<void(const std::string&)> log);

}  // namespace korvat::web
