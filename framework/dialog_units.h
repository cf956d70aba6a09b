// Dialog units to pixels, from the dialog font's metrics, the way the platform
// the templates were drawn for converts them: one horizontal unit is a quarter
// of the font's average character width, one vertical unit an eighth of its
// character height. The average width is the width of the 52 letters
// "A".."Z" "a".."z" divided by 52, rounded to the nearest pixel.
#pragma once

#include <QFont>
#include <QRect>
#include <string_view>

#include "framework/dialog_template.h"

namespace framework {

// The font a template's FontSpec stands for on this machine: Verdana where it
// is installed, otherwise DejaVu Sans; "@Fixedsys" and "Fixedsys" as DejaVu
// Sans Mono. The size is set in pixels: point size * 96 / 72, rounded.
QFont ResolveDialogFont(const FontSpec& requested);

// Pixels per 4 horizontal and per 8 vertical dialog units.
struct BaseUnits {
  int averageCharWidth = 0;  // pixels per 4 horizontal units
  int charHeight = 0;        // pixels per 8 vertical units
};

// The base units of a font: average width ((width of the 52 letters / 26 + 1) / 2)
// and the font's height (ascent + descent).
BaseUnits BaseUnitsOf(const QFont& font);

// a * b / c rounded to the nearest integer (halves away from zero); c must not be 0.
int MulDivRound(int a, int b, int c);

// Converts a rectangle; x, y, width and height are converted each on its own.
QRect ToPixels(const DuRect& rect, const BaseUnits& units);
int HorizontalToPixels(int dialogUnits, const BaseUnits& units);
int VerticalToPixels(int dialogUnits, const BaseUnits& units);

}  // namespace framework
