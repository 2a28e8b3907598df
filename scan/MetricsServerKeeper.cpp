#include "scan/MetricsServerKeeper.h"

#include <QSocketNotifier>

#include <algorithm>

#include "base/HandlerGuard.h"
#include "web/MetricsServer.h"

namespace korvat::scan {

namespace {

std::string InSeconds(std::chrono::milliseconds delay) {
    const auto tenths = delay.count() / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text + " s";
}

}  // namespace

MetricsServerKeeper::MetricsServerKeeper(web::MetricsServerProcess& server, CycleCountCells& cells,
                                         Log log, ServerRestartDelays delays, QObject* parent)
    : QObject(parent),
      server_(server),
      cells_(cells),
      log_(std::move(log)),
      delays_(delays),
      next_(delays.first),
      servingSince_(std::chrono::steady_clock::now()) {
    restart_.setSingleShot(true);
    connect(&restart_, &QTimer::timeout, this, [this] { RunGuarded([this] { startAgain(); }); });
    watch();
}

void MetricsServerKeeper::watch() {
    delete notifier_;
    delete exitNotifier_;
    notifier_ = nullptr;
    exitNotifier_ = nullptr;
    if (server_.descriptor() < 0) return;
    notifier_ = new QSocketNotifier(server_.descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this,
            [this] { RunGuarded([this] { takeNews(); }); });
    if (server_.exitDescriptor() < 0) return;
    exitNotifier_ = new QSocketNotifier(server_.exitDescriptor(), QSocketNotifier::Read, this);
    connect(exitNotifier_, &QSocketNotifier::activated, this,
            [this] { RunGuarded([this] { takeNews(); }); });
}

void MetricsServerKeeper::takeNews() {
    for (;;) {
        web::MetricsServerProcess::News news = server_.takeNews();
        using Kind = web::MetricsServerProcess::News::Kind;
        switch (news.kind) {
            case Kind::Nothing:
                // A socket hung up stays readable: its process' end is waited for on the other.
                if (server_.hungUp()) notifier_->setEnabled(false);
                return;
            case Kind::Serving:
                log_("the metrics server serves again");
                break;
            case Kind::Refused:
                // It ends once it has said so, and is started again like one that died.
                log_("the metrics server's new process cannot serve: " + news.text);
                break;
            case Kind::Ended:
                // Neither is watched again until a new one starts.
                notifier_->setEnabled(false);
                if (exitNotifier_ != nullptr) exitNotifier_->setEnabled(false);
                startAgainLater("the metrics server's process " + news.text);
                return;
        }
    }
}

void MetricsServerKeeper::startAgainLater(const std::string& why) {
    // One that served a good while before it ended was no failure to start.
    if (std::chrono::steady_clock::now() - servingSince_ >= delays_.steady) next_ = delays_.first;
    std::string line = why + "; another starts in " + InSeconds(next_);
    if (next_ > delays_.first) line += ", as the last ones ended soon after they started";
    log_(line);
    restart_.start(next_);
    next_ = std::min(next_ * 2, delays_.longest);
}

void MetricsServerKeeper::startAgain() {
    servingSince_ = std::chrono::steady_clock::now();
    try {
        server_.restart();
    } catch (const web::ServeError& failure) {
        watch();
        startAgainLater(failure.what());
        return;
    }
    cells_.serverRestarts.fetch_add(1, std::memory_order_relaxed);
    watch();
}

}  // namespace korvat::scan
