/*
 * Maps a template's FontSpec to a Qt font and turns dialog units into pixels from that font's
 * metrics. ResolveDialogFont picks the family and the pixel size, and BaseUnitsOf measures the
 * resolved font. HorizontalToPixels, VerticalToPixels and ToPixels then scale by those base units
 * through MulDivRound. A caller therefore resolves the font first, measures it, and only then
 * converts rectangles.
 */
#include "framework/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <cstdint>

namespace framework {

namespace {

// The platform the templates come from converts point sizes at 96 dots per inch.
constexpr int kTemplateDpi = 96;
constexpr int kPointsPerInch = 72;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetHalf = 26;

constexpr char kSansFallback[] = "DejaVu Sans";
constexpr char kMonospace[] = "DejaVu Sans Mono";

bool Installed(const QString& family) {
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

QString FamilyFor(const std::string& requested) {
  const QString name = QString::fromStdString(requested);
  if (name.compare("@Fixedsys", Qt::CaseInsensitive) == 0 || name.compare("Fixedsys", Qt::CaseInsensitive) == 0) {
    return kMonospace;
  }
  if (Installed(name)) return name;
  // Verdana, or any other family missing here: the sans serif closest in metrics.
  return kSansFallback;
}

}  // namespace

QFont ResolveDialogFont(const FontSpec& requested) {
  QFont font(FamilyFor(requested.family));
  // For example, 10 points gives 10 * 96 / 72 = 13.33, rounded to 13 pixels; 9 points gives
  // exactly 12.
  font.setPixelSize(MulDivRound(requested.pointSize, kTemplateDpi, kPointsPerInch));
  font.setStyleHint(requested.family.find("Fixedsys") != std::string::npos ? QFont::Monospace : QFont::SansSerif);
  // Whole-pixel metrics keep the conversion identical from one machine to the next.
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

BaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabetWidth = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
  BaseUnits units;
  // The integer division by 26 gives twice the average width, truncated; adding 1 and halving
  // rounds to nearest. For example, 390 pixels gives 390 / 26 = 15, then (15 + 1) / 2 = 8.
  units.averageCharWidth = (alphabetWidth / kAlphabetHalf + 1) / 2;
  units.charHeight = metrics.height();
  return units;
}

int MulDivRound(int a, int b, int c) {
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c > 0 ? c : -c) / 2;
  const bool negative = (product < 0) != (c < 0);
  // Magnitudes are taken in 64 bits so a * b cannot overflow. Adding half the divisor before
  // truncating rounds halves away from zero: MulDivRound(-5, 1, 2) is -((5 + 1) / 2) = -3.
  const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c > 0 ? c : -c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int HorizontalToPixels(int dialogUnits, const BaseUnits& units) {
  // For example, with an average width of 7, 10 horizontal units are 70 / 4 = 17.5, rounded to 18
  // pixels.
  return MulDivRound(dialogUnits, units.averageCharWidth, 4);
}

int VerticalToPixels(int dialogUnits, const BaseUnits& units) {
  return MulDivRound(dialogUnits, units.charHeight, 8);
}

QRect ToPixels(const DuRect& rect, const BaseUnits& units) {
  return QRect(HorizontalToPixels(rect.x, units), VerticalToPixels(rect.y, units),
               HorizontalToPixels(rect.width, units), VerticalToPixels(rect.height, units));
}

}  // namespace framework
