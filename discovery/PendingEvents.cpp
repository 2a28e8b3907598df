#include "discovery/PendingEvents.h"

#include <QCoreApplication>

namespace korvat {

void ProcessPendingEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace korvat
