#include "app/MaximiseRefusal.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace korvat {

MaximiseRefusal::MaximiseRefusal(QWidget* window) : QObject(window), window_(window) {
    window_->winId();
    window_->installEventFilter(this);
    connect(window_->windowHandle(), &QWindow::windowStateChanged, this,
            &MaximiseRefusal::onStateChanged);
}

void MaximiseRefusal::onStateChanged(Qt::WindowState state) {
    if (step_ != Step::Fixed || (state != Qt::WindowMaximized && state != Qt::WindowFullScreen)) {
        return;
    }
    step_ = Step::AwaitingMaximisedSize;
    fixedSize_ = window_->size();
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

bool MaximiseRefusal::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::Resize) return false;
    const Qt::WindowStates states = window_->windowHandle()->windowStates();
    const bool maximised = states & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (step_ == Step::AwaitingMaximisedSize && maximised && window_->size() != fixedSize_) {
        // Restored only once the maximised size is taken: asked earlier, the request would be
        // dropped as a change to nothing, and the maximised configuration would still arrive.
        step_ = Step::Restoring;
        QTimer::singleShot(0, window_, [this] { window_->windowHandle()->showNormal(); });
    } else if (step_ == Step::Restoring && !maximised) {
        step_ = Step::Fixed;
        QTimer::singleShot(0, window_, [this] { window_->setFixedSize(fixedSize_); });
    }
    return false;
}

}  // namespace korvat
