#include "app/PlatformStartWatch.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

namespace korvat {

namespace {
PlatformStartWatch* active = nullptr;
}  // namespace

PlatformStartWatch::PlatformStartWatch(std::string noDisplayLine)
    : noDisplayLine_(std::move(noDisplayLine)) {
    active = this;
    previous_ = qInstallMessageHandler(&PlatformStartWatch::Handle);
}

PlatformStartWatch::~PlatformStartWatch() {
    qInstallMessageHandler(previous_);
    active = nullptr;
    for (const auto& [type, text] : held_) {
        previous_(type, QMessageLogContext(), text);
    }
}

void PlatformStartWatch::Handle(QtMsgType type, const QMessageLogContext& context,
                                const QString& text) {
    if (type != QtFatalMsg) {
        active->held_.emplace_back(type, text);
        return;
    }
    // Only the platform start can fail fatally while we watch; its own lines would be Qt's
    // plugin list, no help to a user.
    (void)context;
    std::fprintf(stderr, "%s\n", active->noDisplayLine_.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace korvat
