#include "discovery/PollCycle.h"

#include <QCoreApplication>

namespace korvat {

void ProcessPendingEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace korvat
