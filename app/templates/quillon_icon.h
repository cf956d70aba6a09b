// Quillon's icon (icon resource 128): the window icon of the main dialog and the
// picture of the About box. Drawn in code, so no image file travels with the program.
#pragma once

#include <QIcon>

namespace quillon {

inline constexpr int kIconQuillon = 128;

QIcon QuillonIcon();

}  // namespace quillon
