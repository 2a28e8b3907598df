#include "app/ErrorBox.h"

#include <QMessageBox>

#include "app/ErrorText.h"
#include "base/DisplayText.h"

namespace korvat {

void ErrorBox::show(std::string_view message) {
    if (box_) return;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("korvat"),
                                DisplayText(WithPlainLineEnds(ErrorBoxText(message))),
                                QMessageBox::Ok, owner_);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(owner_ ? Qt::WindowModal : Qt::ApplicationModal);
    box_ = box;
    box->show();
}

}  // namespace korvat
