// The application's icon (icon resource 128 of the main dialog and the About box).
#pragma once

#include <QIcon>

namespace quillon {

QIcon ApplicationIcon();

}  // namespace quillon
