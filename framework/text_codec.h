// Conversions between the dialogs' 8-bit texts and Qt's strings. One byte is one
// character (Latin-1) both ways, so bytes shown as characters read back as the
// same bytes; characters outside Latin-1 read back as '?'.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace framework {

inline QString FromText(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToText(const QString& text) {
  return text.toLatin1().toStdString();
}

// Multi-line controls show "\r\n" as one line break; a lone CR shows nothing.
inline QString ToDisplay(std::string_view text) {
  QString shown = FromText(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.remove(QChar('\r'));
  return shown;
}

// Text the user edited in a multi-line control reads back with "\r\n" breaks.
inline std::string FromDisplay(const QString& shown) {
  QString text = shown;
  text.replace(QChar('\n'), QStringLiteral("\r\n"));
  return ToText(text);
}

}  // namespace framework
