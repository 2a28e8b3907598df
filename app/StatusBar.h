#pragma once

#include <QWidget>
#include <array>
#include <string>
#include <string_view>

class QLabel;

namespace korvat {

// The three text panels along the bottom of the window: 0-120, 120-240 and 240 to the right
// end, each with a lowered bevel, no size grip. Each panel is a label, so screen readers read
// it like any other text.
class StatusBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 19;
    static constexpr int kPanelCount = 3;

    explicit StatusBar(QWidget* parent = nullptr);

    std::string panelText(int panel) const;
    void setPanelText(int panel, std::string_view text);
    QLabel* panel(int index) const { return panels_.at(static_cast<std::size_t>(index)); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::array<QLabel*, kPanelCount> panels_{};
    std::array<std::string, kPanelCount> texts_;
};

}  // namespace korvat
