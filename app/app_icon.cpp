#include "app/app_icon.h"

#include <QString>

namespace quillon {

// Icon resource 128 as pictures in the program's resources, one per size the
// window system asks for; the same card the About box draws.
QIcon ApplicationIcon() {
  QIcon icon;
  for (const char* size : {"16", "32", "48"}) icon.addFile(QStringLiteral(":/quillon/icons/quillon-%1.png").arg(size));
  return icon;
}

}  // namespace quillon
