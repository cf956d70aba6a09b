// Renders a widget (a dialog) to a PNG file, also offscreen
// (QT_QPA_PLATFORM=offscreen). With a frame, a plain title bar with the window's
// caption and a close box is drawn around the client area, so that pictures of
// dialogs read as windows.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace framework {

struct RenderOptions {
  bool withFrame = true;
};

// The picture of the widget as it would be on screen, hidden children left out.
QImage RenderWidget(QWidget& widget, const RenderOptions& options = {});

// Renders and saves as PNG; false when the file cannot be written.
bool RenderToPng(QWidget& widget, const QString& path, const RenderOptions& options = {});

}  // namespace framework
