#include "app/templates/about_template.h"

#include "app/templates/quillon_icon.h"

namespace quillon {

using framework::DefPushButton;
using framework::DialogTemplate;
using framework::Icon;
using framework::kIdOk;
using framework::Style;
using framework::Text;

const DialogTemplate& AboutTemplate() {
  // Built once on the first call and kept for the program's life, so callers may hold the returned
  // reference. The icon control receives the address of QuillonIcon, not an icon built here.
  static const DialogTemplate about{
      .id = kAboutTemplateId,
      .caption = "About Quillon",
      .width = 200,
      .height = 62,
      .font = {"Verdana", 8},
      .controls =
          {
              Icon(&QuillonIcon, {14, 14, 21, 20}),
              Text("Quillon, Version 1.3.1.0", {42, 14, 150, 8}),
              Text("Copyright (C) 2026 The Quillon developers", {42, 26, 150, 8}),
              DefPushButton(kIdOk, "OK", {143, 41, 50, 14}, Style::Group),
          },
  };
  return about;
}

}  // namespace quillon
