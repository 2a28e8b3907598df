#include "app/ApplicationShell.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/DisplayChoice.h"
#include "app/ErrorBox.h"
#include "app/ErrorText.h"
#include "app/MaximiseRefusal.h"
#include "app/PlatformStartWatch.h"
#include "app/Unit1.h"
#include "base/DisplayText.h"
#include "base/Failure.h"
#include "base/HandlerGuard.h"
#include "base/TerminationSignals.h"

namespace korvat {

namespace {

constexpr const char* kApplicationTitle = "korvat";
// Names the desktop entry and the AppStream component alike.
constexpr const char* kDesktopFileName = "org.korvat.korvat";

// On a platform nobody can see (offscreen, minimal) a box would wait for ever for a click.
bool PlatformShowsWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int ReportFailedStart(const char* kind, const void* place, const std::string& message) {
    const std::string module =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    const std::string report = StartupFailureReport(kind, module, place, message);
    std::fputs(WithPlainLineEnds(report).c_str(), stderr);
    std::fflush(stderr);
    if (PlatformShowsWindows()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        DisplayText(WithPlainLineEnds(report)).trimmed(), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        // SIGTERM dismisses the box as OK would, so the program still ends with 1.
        TerminationSignals signals_close_box([&box] { box.reject(); });
        box.exec();
    }
    return 1;
}

}  // namespace

int RunApplication(int argc, char** argv) {
    const DisplayEnvironment environment = CurrentDisplayEnvironment();
    ApplyDisplayChoice(environment);
    std::optional<PlatformStartWatch> start_watch(std::in_place,
                                                  NoDisplayMessage(kApplicationTitle, environment));
    QApplication application(argc, argv);
    start_watch.reset();
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));

    // Installed before the window is built, so a failure in its creation handler shows too.
    ErrorBox box;
    const FailureReporter previous =
        SetFailureReporter([&box](const std::string& message) { box.show(message); });

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (const Failure& failure) {
        SetFailureReporter(previous);
        return ReportFailedStart(failure.kind(), failure.place(), failure.what());
    } catch (const std::exception& failure) {
        SetFailureReporter(previous);
        return ReportFailedStart("Exception", nullptr, failure.what());
    }
    box.setOwner(form.get());
    TerminationSignals close_on_signal([&form] { form->close(); });

    form->centreOnPrimaryScreen();
    new MaximiseRefusal(form.get());  // owned by the form
    form->show();
    const int exit_code = QApplication::exec();
    SetFailureReporter(previous);
    return exit_code;
}

}  // namespace korvat
