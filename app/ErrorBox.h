#pragma once

#include <QPointer>
#include <string_view>

#include <QMessageBox>

namespace korvat {

// The box that shows a failure which left a handler: caption "korvat", stop icon, OK. It opens
// without a nested event loop, so polls and refreshes go on while it is up, and at most one is
// open at a time: failures that repeat meanwhile are not piled up in further boxes.
class ErrorBox {
public:
    explicit ErrorBox(QWidget* owner = nullptr) : owner_(owner) {}

    // Boxes open over this window once it exists.
    void setOwner(QWidget* owner) { owner_ = owner; }

    void show(std::string_view message);
    QMessageBox* openBox() const { return box_.data(); }

private:
    QPointer<QWidget> owner_;
    QPointer<QMessageBox> box_;
};

}  // namespace korvat
