#include "app/StatusBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include "base/DisplayText.h"
#include "base/Failure.h"

namespace korvat {

namespace {
constexpr std::array<int, StatusBar::kPanelCount> kPanelLefts = {0, 120, 240};
constexpr std::array<const char*, StatusBar::kPanelCount> kPanelDescriptions = {
    "Host address", "Broadcast address", "Poll status"};

// Without this a screen reader sees a nameless filler around the three labels.
QAccessibleInterface* StatusBarAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("korvat::StatusBar") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StatusBar);
    return nullptr;
}
}  // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    static const bool factory_installed = [] {
        QAccessible::installFactory(StatusBarAccessible);
        return true;
    }();
    (void)factory_installed;
    setAccessibleName(QStringLiteral("Status bar"));
    setFixedHeight(kHeight);
    setFont(QFont());  // the system's status-bar font, not the table's
    for (int i = 0; i < kPanelCount; ++i) {
        auto* label = new QLabel(this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setMargin(1);
        label->setIndent(2);
        label->setTextFormat(Qt::PlainText);
        label->setAccessibleDescription(QString::fromLatin1(kPanelDescriptions[i]));
        panels_[static_cast<std::size_t>(i)] = label;
    }
}

std::string StatusBar::panelText(int panel) const {
    CheckListIndex(panel, kPanelCount);
    return texts_[static_cast<std::size_t>(panel)];
}

void StatusBar::setPanelText(int panel, std::string_view text) {
    CheckListIndex(panel, kPanelCount);
    texts_[static_cast<std::size_t>(panel)] = std::string(text);
    panels_[static_cast<std::size_t>(panel)]->setText(DisplayText(text));
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (int i = 0; i < kPanelCount; ++i) {
        const int left = kPanelLefts[static_cast<std::size_t>(i)];
        const int right = i + 1 < kPanelCount ? kPanelLefts[static_cast<std::size_t>(i) + 1]
                                              : std::max(width(), left);
        panels_[static_cast<std::size_t>(i)]->setGeometry(left, 0, right - left, height());
    }
}

}  // namespace korvat
