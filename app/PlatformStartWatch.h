#pragma once

#include <QtGlobal>
#include <string>
#include <utility>
#include <vector>

namespace korvat {

// Watches Qt's messages while the application object starts its display platform. When no
// platform can be started, Qt would print several lines and abort; instead the program prints
// `noDisplayLine` alone and ends with 1, the exit code of a failed start. Other messages are
// held back and passed on once the start is over.
class PlatformStartWatch {
public:
    explicit PlatformStartWatch(std::string noDisplayLine);
    ~PlatformStartWatch();
    PlatformStartWatch(const PlatformStartWatch&) = delete;
    PlatformStartWatch& operator=(const PlatformStartWatch&) = delete;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    std::string noDisplayLine_;
    QtMessageHandler previous_;
    std::vector<std::pair<QtMsgType, QString>> held_;
};

}  // namespace korvat
