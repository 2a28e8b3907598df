// Starts the main window as korvat does, then asks to maximise it the way a title bar's
// maximise button does, and reports what became of it:
//   platform=NAME frame_top=PIXELS      once the window is shown
//   asked=maximise                      when the request goes out
//   result=normal size=WxH seen=WxH     once it is back at its own size (seen: the largest
//                                       size it was given meanwhile)
//   result=STATE size=WxH               after 20 s without that
// If the display connection breaks, Qt ends the process with 1 before any result.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "app/DisplayChoice.h"
#include "app/MaximiseRefusal.h"
#include "app/Unit1.h"
#include "support/SealedNetwork.h"

namespace {

void Say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString Size(const QSize& size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

}  // namespace

int main(int argc, char** argv) {
    korvat::testing::RequireSealedNetwork("wayland_window_probe");
    korvat::ApplyDisplayChoice(korvat::CurrentDisplayEnvironment());
    QApplication application(argc, argv);
    korvat::TForm1 form;
    form.centreOnPrimaryScreen();
    new korvat::MaximiseRefusal(&form);
    form.show();
    QWindow* window = form.windowHandle();

    const QSize fixed = form.size();
    QSize largest = fixed;
    // Every size the window is given, however briefly.
    QObject::connect(window, &QWindow::widthChanged,
                     [&] { largest = largest.expandedTo(form.size()); });
    QObject::connect(window, &QWindow::heightChanged,
                     [&] { largest = largest.expandedTo(form.size()); });
    QElapsedTimer clock;
    QTimer look;
    look.setInterval(100);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!window->isExposed() && !clock.isValid()) return;
        if (!clock.isValid()) {
            Say(QStringLiteral("platform=%1 frame_top=%2")
                    .arg(QGuiApplication::platformName())
                    .arg(window->frameMargins().top()));
            Say(QStringLiteral("asked=maximise"));
            window->setWindowStates(window->windowStates() ^ Qt::WindowMaximized);
            clock.start();
            return;
        }
        const bool normal = !(window->windowStates() & Qt::WindowMaximized);
        if (normal && form.size() == fixed && largest != fixed) {
            Say(QStringLiteral("result=normal size=%1 seen=%2")
                    .arg(Size(form.size()), Size(largest)));
            QApplication::quit();
        } else if (clock.elapsed() > 20000) {
            Say(QStringLiteral("result=%1 size=%2")
                    .arg(normal ? QStringLiteral("normal") : QStringLiteral("maximised"),
                         Size(form.size())));
            QApplication::quit();
        }
    });
    look.start();
    return QApplication::exec();
}
