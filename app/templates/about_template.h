// Dialog template 100: the About box.
#pragma once

#include "framework/dialog_template.h"

namespace quillon {

inline constexpr int kAboutTemplateId = 100;

const framework::DialogTemplate& AboutTemplate();

}  // namespace quillon
