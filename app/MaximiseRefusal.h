#pragma once

#include <QObject>
#include <QSize>

class QWidget;

namespace korvat {

// Keeps a fixed-size window at its size when something asks to maximise it. On X11 the window
// manager already refuses; on Wayland a maximise request goes to the compositor at once, and a
// compositor strictly holds the window to the maximised size it then configures (Weston ends
// the connection otherwise). So the size limits are lifted the moment the request is seen, the
// maximised configuration is taken as it comes, and the window is restored to its own size
// straight away.
class MaximiseRefusal : public QObject {
    Q_OBJECT

public:
    // Owned by the window it watches.
    explicit MaximiseRefusal(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Step { Fixed, AwaitingMaximisedSize, Restoring };

    void onStateChanged(Qt::WindowState state);

    QWidget* window_;
    Step step_ = Step::Fixed;
    QSize fixedSize_;
};

}  // namespace korvat
