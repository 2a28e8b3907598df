#pragma once

#include <QHeaderView>

namespace korvat {

// The table's fixed header row: silver cells with a raised edge, one row high, never selected,
// clicked, moved or resized.
class GridHeaderView : public QHeaderView {
    Q_OBJECT

public:
    GridHeaderView(int rowHeight, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int rowHeight_;
};

}  // namespace korvat
