#include "web/ServeForAgent.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "web/ServerProcessMessage.h"
#include "web/WebConfigReloader.h"

namespace korvat::web {

namespace {

// How far the server's process is lowered below the poll cycle.
constexpr int kLowerPriority = 10;

// The whole contents of a memory file; throws std::bad_alloc when they cannot be had.
std::string ReadWhole(int file) {
    struct stat status {};
    if (::fstat(file, &status) != 0) throw std::bad_alloc();
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t read =
            ::pread(file, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (read <= 0) {
            if (read < 0 && errno == EINTR) continue;
            throw std::bad_alloc();
        }
        done += static_cast<std::size_t>(read);
    }
    return text;
}

// Never outlives the agent, however it ends; false when the agent has already gone.
bool TiedToAgent(const char* agent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    return std::to_string(::getppid()) == agent;
}

// What a terminal or the service manager sends the whole group ends the agent, which then ends
// this process by hanging up, once the answers being sent have gone. The agent starts it with
// these blocked, so that none comes before it is ignored.
void IgnoreGroupSignals() {
    sigset_t all;
    sigemptyset(&all);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        std::signal(signal, SIG_IGN);
        sigaddset(&all, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
}

}  // namespace

bool StartedToServeForAgent(int argc, char** argv) {
    return argc >= 3 && std::strcmp(argv[1], kServeForAgentArgument) == 0;
}

int ServeForAgent(int argc, char** argv, MetricsServer::Tail tail,
                  MetricsServer::Freshness freshness, std::function<void(const std::string&)> log) {
    if (!StartedToServeForAgent(argc, argv) || !TiedToAgent(argv[2])) return 1;
    IgnoreGroupSignals();
    // Every thread made from here on (libmicrohttpd's, the deadlines' and the password
    // checks') inherits this. Lowering needs no privilege; where it is refused, the process
    // serves at the agent's priority.
    errno = 0;
    const int priority = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) ::setpriority(PRIO_PROCESS, 0, priority + kLowerPriority);
    ::prctl(PR_SET_NAME, "korvat-metrics");
    const int agent = kAgentSocketDescriptor;

    // A configuration that cannot be read now is the answer to the request to listen.
    WebConfig config;
    std::vector<FileStamp> read;
    std::optional<std::string> configFile;
    std::optional<std::string> refusal;
    if (argc >= 4) {
        configFile = argv[3];
        try {
            config = LoadWebConfig(*configFile, &read);
        } catch (const WebConfigError& failure) {
            refusal = failure.what();
        }
    }
    try {
        MetricsServer server(std::move(config), std::move(tail), std::move(freshness));
        // Certificates and passwords change while the agent runs; a configuration read again
        // crosses to the serving threads here, where nothing of the poll cycle can wait for it.
        std::optional<WebConfigReloader> reloader;
        if (configFile && !refusal) {
            reloader.emplace(
                *configFile, std::move(read),
                [&server](WebConfig next) { server.configure(std::move(next)); }, log);
        }
        for (;;) {
            Received received = ReceiveServerProcessMessage(agent);
            if (received.ended) break;
            if (!received.message) continue;
            ServerProcessMessage& message = *received.message;
            using Kind = ServerProcessMessage::Kind;
            if (message.kind == Kind::Page && message.file.get() >= 0) {
                try {
                    server.publish(
                        std::make_shared<const PageSnapshot>(ReadWhole(message.file.get())));
                } catch (const std::exception&) {
                    // The page before it stays; the next refresh brings another.
                }
            } else if (message.kind == Kind::Listen) {
                ServerProcessMessage answer = ServerProcessMessage::Listening();
                if (refusal) {
                    answer = ServerProcessMessage::Refused(*refusal);
                } else {
                    try {
                        server.listen(message.text, message.port);
                    } catch (const ServeError& failure) {
                        answer = ServerProcessMessage::Refused(failure.what());
                    }
                }
                SendServerProcessMessage(agent, answer);
                // A server that cannot serve has nothing more to do: the agent starts another.
                if (answer.kind == Kind::Refused) return 2;
            } else if (message.kind == Kind::Reload && reloader) {
                reloader->reload();
            }
        }
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}

}  // namespace korvat::web
