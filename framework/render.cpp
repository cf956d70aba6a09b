/*
 * Grabs a widget's picture, can surround it with a drawn window frame, and saves the result as
 * PNG. RenderWidget polishes the widget before grabbing so that its style and font are applied.
 * DrawFrame paints a border, a title bar with the bold, elided caption, and a close box drawn as
 * an X.
 */
#include "framework/render.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace framework {

namespace {

// Title bar and border of the drawn frame, in pixels.
constexpr int kBorder = 3;
constexpr int kTitleHeight = 24;
constexpr int kCloseBoxSize = 16;

QImage DrawFrame(const QImage& client, const QString& caption, const QFont& font) {
  // The frame adds kBorder on each side and the title height on top, so a 300 by 200 client gives
  // a 306 by 230 image.
  QImage framed(client.width() + 2 * kBorder, client.height() + kTitleHeight + 2 * kBorder, QImage::Format_ARGB32);
  framed.fill(QColor(0x6b, 0x7d, 0x98));
  QPainter painter(&framed);
  painter.drawImage(kBorder, kBorder + kTitleHeight, client);

  const QRect title(kBorder, kBorder, client.width(), kTitleHeight);
  painter.fillRect(title, QColor(0x2c, 0x4f, 0x86));
  QFont titleFont = font;
  titleFont.setBold(true);
  painter.setFont(titleFont);
  painter.setPen(Qt::white);
  painter.drawText(title.adjusted(8, 0, -(kCloseBoxSize + 12), 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(titleFont).elidedText(caption, Qt::ElideRight, title.width() - kCloseBoxSize - 20));

  const QRect closeBox(title.right() - kCloseBoxSize - 4, title.top() + (kTitleHeight - kCloseBoxSize) / 2,
                       kCloseBoxSize, kCloseBoxSize);
  painter.fillRect(closeBox, QColor(0xd4, 0xd0, 0xc8));
  painter.setPen(QPen(Qt::black, 2));
  painter.drawLine(closeBox.adjusted(4, 4, -4, -4).topLeft(), closeBox.adjusted(4, 4, -4, -4).bottomRight());
  painter.drawLine(closeBox.adjusted(4, 4, -4, -4).topRight(), closeBox.adjusted(4, 4, -4, -4).bottomLeft());
  return framed;
}

}  // namespace

QImage RenderWidget(QWidget& widget, const RenderOptions& options) {
  widget.ensurePolished();
  const QImage client = widget.grab().toImage();
  if (!options.withFrame) return client;
  return DrawFrame(client, widget.windowTitle(), widget.font());
}

bool RenderToPng(QWidget& widget, const QString& path, const RenderOptions& options) {
  return RenderWidget(widget, options).save(path, "PNG");
}

}  // namespace framework
