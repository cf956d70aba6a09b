/*
 * Paints the program icon in code: a blue rounded card with a gold contact plate and three pale
 * stripes. It is drawn separately at 16, 32 and 48 pixels and gathered into one QIcon.
 */
#include "app/templates/quillon_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quillon {

namespace {

// A smart card with its gold contact plate, at one of the icon's sizes.
QPixmap DrawCard(int size) {
  QPixmap pixmap(size, size);
  // A new QPixmap's contents are undefined, so it is cleared to transparent; otherwise the area
  // outside the rounded corners would hold stray pixels.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Shapes are laid out on a 32-unit grid scaled to the pixmap. At 16 pixels a unit is 0.5, so the
  // card spans x 0.5 to 15.5 and y 3 to 13.
  const qreal unit = size / 32.0;

  const QRectF card(1 * unit, 6 * unit, 30 * unit, 20 * unit);
  painter.setPen(QPen(QColor(0x1d, 0x3f, 0x72), 1.2 * unit));
  painter.setBrush(QColor(0x3a, 0x74, 0xc4));
  painter.drawRoundedRect(card, 3 * unit, 3 * unit);

  const QRectF chip(5 * unit, 11 * unit, 9 * unit, 8 * unit);
  painter.setPen(QPen(QColor(0x8a, 0x6a, 0x12), 0.8 * unit));
  painter.setBrush(QColor(0xe8, 0xc5, 0x4a));
  painter.drawRoundedRect(chip, 1.2 * unit, 1.2 * unit);
  // Two lines through the chip's centre split the plate into four contact pads.
  painter.drawLine(QPointF(chip.left(), chip.center().y()), QPointF(chip.right(), chip.center().y()));
  painter.drawLine(QPointF(chip.center().x(), chip.top()), QPointF(chip.center().x(), chip.bottom()));

  painter.setPen(QPen(QColor(0xdd, 0xe8, 0xf7), 1.4 * unit));
  painter.drawLine(QPointF(17 * unit, 13 * unit), QPointF(27 * unit, 13 * unit));
  painter.drawLine(QPointF(17 * unit, 17 * unit), QPointF(24 * unit, 17 * unit));
  painter.drawLine(QPointF(5 * unit, 22.5 * unit), QPointF(27 * unit, 22.5 * unit));
  return pixmap;
}

}  // namespace

QIcon QuillonIcon() {
  QIcon icon;
  // Each size is painted at its own resolution rather than scaled from one image. QIcon picks the
  // pixmap closest to the size asked for.
  for (const int size : {16, 32, 48}) icon.addPixmap(DrawCard(size));
  return icon;
}

}  // namespace quillon
