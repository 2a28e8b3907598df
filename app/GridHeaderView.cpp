#include "app/GridHeaderView.h"

#include <qdrawutil.h>
#include <QPainter>

namespace korvat {

namespace {
const QColor kSilver(192, 192, 192);
constexpr int kTextIndent = 2;
}  // namespace

GridHeaderView::GridHeaderView(int rowHeight, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), rowHeight_(rowHeight) {
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setStretchLastSection(false);
    setMinimumSectionSize(0);
    setFixedHeight(rowHeight);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize GridHeaderView::sizeHint() const {
    return QSize(QHeaderView::sizeHint().width(), rowHeight_);
}

void GridHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    painter->save();
    QPalette raised = palette();
    raised.setColor(QPalette::Button, kSilver);
    raised.setColor(QPalette::Light, Qt::white);
    raised.setColor(QPalette::Midlight, kSilver);
    raised.setColor(QPalette::Dark, QColor(128, 128, 128));
    raised.setColor(QPalette::Shadow, Qt::black);
    const QBrush fill(kSilver);
    qDrawWinButton(painter, rect, raised, false, &fill);
    const QString text =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->setPen(palette().color(QPalette::WindowText));
    painter->setFont(font());
    painter->drawText(rect.adjusted(kTextIndent, 0, -kTextIndent, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}

}  // namespace korvat
