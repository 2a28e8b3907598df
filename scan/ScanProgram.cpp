#include "scan/ScanProgram.h"

#include <QCoreApplication>

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Failure.h"
#include "base/HandlerGuard.h"
#include "base/TerminationSignals.h"
#include "scan/CycleCountCells.h"
#include "scan/HangUpHold.h"
#include "scan/MetricsServerKeeper.h"
#include "scan/MetricsText.h"
#include "scan/PollAddresses.h"
#include "scan/ReaderWatch.h"
#include "scan/ScanSession.h"
#include "scan/ServiceManagerNotice.h"
#include "scan/TerminalTable.h"
#include "scan/WebConfigCheck.h"
#include "web/MetricsServer.h"
#include "web/MetricsServerProcess.h"
#include "web/OpenFileLimit.h"
#include "web/SharedMemory.h"

namespace korvat::scan {

namespace {

void Write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Writes all of `text`, however many calls it takes, and says what became of it.
WriteResult WriteFully(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written >= 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard output may have come non-blocking from whoever started us.
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, -1);
        } else if (errno == EPIPE) {
            return WriteResult::ReaderGone;
        } else if (errno != EINTR) {
            return WriteResult::Failed;
        }
    }
    return WriteResult::Written;
}

// Standard output, checked; any failure but a reader that has gone is said on standard error.
WriteResult WriteStandardOutput(std::string_view text) {
    const WriteResult result = WriteFully(STDOUT_FILENO, text);
    if (result == WriteResult::Failed) {
        Write(stderr, std::string("korvat-scan: cannot write to standard output: ") +
                          std::strerror(errno) + "\n");
    }
    return result;
}

// What the user's terminal takes, as the locale (LC_ALL, LC_CTYPE, LANG) says.
Charset CharsetOfLocale() {
    std::setlocale(LC_CTYPE, "");
    const std::string_view codeset = ::nl_langinfo(CODESET);
    return codeset == "UTF-8" ? Charset::Utf8 : Charset::Ascii;
}

// The server's process is this program again, from the file it was started from.
constexpr const char* kOwnProgram = "/proc/self/exe";

struct HangUpsHeldAtExit {
    HangUpsHeldAtExit() = default;
    HangUpsHeldAtExit(const HangUpsHeldAtExit&) = delete;
    HangUpsHeldAtExit& operator=(const HangUpsHeldAtExit&) = delete;
    ~HangUpsHeldAtExit() { HoldHangUps(); }
};

}  // namespace

int RunScanProgram(int argc, char** argv) {
    // A reader that goes away ends the run with 0, as told by the write or the reader watch,
    // not by this signal's default death; ignored, it would go unnoticed.
    std::signal(SIGPIPE, SIG_IGN);
    ScanOptions options;
    try {
        options = ParseScanOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ScanUsageError& failure) {
        Write(stderr, std::string("korvat-scan: ") + failure.what() + "\n" + kScanUsage);
        return 2;
    }
    if (options.help) {
        Write(stdout, kScanUsage);
        return 0;
    }
    if (options.version) {
        Write(stdout, "korvat-scan " KORVAT_VERSION "\n");
        return 0;
    }
    // As the service checks a configuration before it hands it over, and an admin by hand.
    if (!options.checkWebConfigFile.empty()) return RunWebConfigCheck(options.checkWebConfigFile);

    // The whole file is read and checked before anything starts, as --check-web-config does:
    // a bad one changes nothing. The server's process reads it for itself.
    if (!options.webConfigFile.empty()) {
        const WebConfigVerdict verdict = CheckWebConfig(options.webConfigFile);
        if (verdict.exitCode != 0) {
            Write(stderr, verdict.line);
            return verdict.exitCode;
        }
    }

    // Said to systemd, when it started the agent: ready, alive at every refresh, stopping.
    const ServiceManagerNotice serviceManager;

    // The metrics server serves from a process of its own, started from a fresh image of this
    // program: the poll cycle shares nothing with it but the counts, in memory both map, and each
    // refresh's page, handed over whole.
    std::unique_ptr<web::SharedMemory<CycleCountCells>> counts;
    std::optional<web::MetricsServerProcess> metrics;
    if (options.metrics) {
        // Its slots are bounded by the open files it may have; most hosts allow far more than
        // systemd's default soft limit of 1,024.
        web::RaiseOpenFileLimit();
        try {
            counts = std::make_unique<web::SharedMemory<CycleCountCells>>();
            // Certificates are renewed and passwords change while the agent runs: the server's
            // process reads the web configuration again when its files change and on SIGHUP.
            web::MetricsServerProcess::Image image{kOwnProgram, counts->descriptor(), {}};
            if (!options.webConfigFile.empty()) image.webConfigFile = options.webConfigFile;
            metrics.emplace(std::move(image));
        } catch (const web::ServeError& failure) {
            Write(stderr, std::string("korvat-scan: ") + failure.what() + "\n");
            return 1;
        }
    }

    const Charset charset = CharsetOfLocale();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("korvat-scan");
    SetFailureReporter(
        [](const std::string& message) { Write(stderr, "korvat-scan: " + message + "\n"); });
    try {
        // The host name is looked up once, here; every poll after reads only the interfaces.
        const auto ownName =
            options.interfaceNames.empty() ? LookUpOwnName() : std::optional<std::uint32_t>();
        Scanner scanner([addresses = PollAddresses(options.interfaceNames, ownName)]() mutable {
            return addresses.next();
        });
        const bool toTerminal = ::isatty(STDOUT_FILENO) == 1;
        const bool drawsTable = toTerminal && !options.json;
        std::string lastTable;
        ScanSession session(options, scanner,
                            {ChooseFormat(options, toTerminal, charset),
                             [&](std::string_view text) {
                                 if (drawsTable) lastTable = text;
                                 return WriteStandardOutput(text);
                             },
                             [](std::string_view text) { Write(stderr, text); }, drawsTable},
                            [](int exitCode) { QCoreApplication::exit(exitCode); });
        // The watchdog hears from the poll cycle itself: a cycle that stops refreshing stops it.
        scanner.onRefresh([&serviceManager](const ScanReport&) { serviceManager.alive(); });
        // The refresh's series are made once per refresh and handed over whole; a scrape adds
        // only the counts.
        if (metrics) {
            scanner.keepCountsIn(**counts);
            scanner.onRefresh([&metrics](const ScanReport& report) {
                metrics->publish(FormatDeviceMetrics(report));
            });
        }
        const auto stop = [&scanner, &serviceManager] {
            serviceManager.stopping();
            scanner.stop();
            QCoreApplication::exit(0);
        };
        // SIGHUP ends a run in a terminal that hangs up; given a web configuration, it reads that
        // again instead, as daemons do (and nothing, without --metrics), so that the service's
        // reload never stops it.
        std::unique_ptr<SignalsOnEventLoop> stopSignals;
        std::unique_ptr<SignalsOnEventLoop> hangUps;
        if (!options.webConfigFile.empty()) {
            stopSignals = std::make_unique<SignalsOnEventLoop>(
                std::initializer_list<int>{SIGTERM, SIGINT}, stop);
            hangUps = std::make_unique<SignalsOnEventLoop>(std::initializer_list<int>{SIGHUP},
                                                           [&metrics] {
                                                               if (metrics) metrics->reload();
                                                           });
        } else {
            stopSignals = std::make_unique<TerminationSignals>(stop);
        }
        ReleaseHangUps();
        // Held again before the handlers go, so that one coming as the agent ends never ends it
        // by its default instead.
        const HangUpsHeldAtExit heldAtExit;
        ReaderWatch readerWatch(STDOUT_FILENO, [&session] { session.readerGone(); });
        // A resized terminal gets its table again at once, at the size it has by now.
        std::unique_ptr<SignalsOnEventLoop> resizes;
        if (drawsTable) {
            resizes = std::make_unique<SignalsOnEventLoop>(std::initializer_list<int>{SIGWINCH},
                                                           [&session] { session.redraw(); });
        }
        scanner.start();
        std::unique_ptr<MetricsServerKeeper> serverKeeper;
        if (metrics) {
            try {
                metrics->listen(options.metrics->host, options.metrics->port);
            } catch (const web::ServeError& failure) {
                throw Failure(failure.what());
            }
            // A server whose process dies is started again; the polls go on meanwhile.
            serverKeeper = std::make_unique<MetricsServerKeeper>(
                *metrics, **counts, [](const std::string& message) {
                    Write(stderr, "korvat-scan: " + message + "\n");
                });
        }
        serviceManager.ready();
        const int exitCode = application.exec();
        if (drawsTable) WriteFully(STDOUT_FILENO, AfterLastTable(lastTable));
        return exitCode;
    } catch (const Failure& failure) {
        Write(stderr, std::string("korvat-scan: ") + failure.what() + "\n");
        return 1;
    }
}

}  // namespace korvat::scan
