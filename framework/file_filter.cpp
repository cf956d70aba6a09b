/*
 * Splits an alternating name and pattern string at each bar, then pairs the pieces into one Qt
 * filter per name. Semicolons in the patterns become spaces.
 */
#include "framework/file_filter.h"

#include <QString>
#include <vector>

namespace framework {

QStringList ToQtNameFilters(std::string_view filter) {
  // Split at every "|"; the list ends at the first empty name (the "||" end).
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= filter.size()) {
    const std::size_t bar = filter.find('|', start);
    if (bar == std::string_view::npos) {
      // A trailing piece is kept only when it is non-empty, so "A|*.a||" splits into "A", "*.a"
      // and "".
      if (start < filter.size()) parts.push_back(filter.substr(start));
      break;
    }
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }

  QStringList result;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    QString patterns = QString::fromLatin1(parts[i + 1].data(), static_cast<qsizetype>(parts[i + 1].size()));
    patterns.replace(';', ' ');
    patterns = patterns.simplified();
    // A name whose patterns are blank matches every file.
    if (patterns.isEmpty()) patterns = "*";
    const QString name = QString::fromLatin1(parts[i].data(), static_cast<qsizetype>(parts[i].size()));
    result << name + " (" + patterns + ")";
  }
  return result;
}

}  // namespace framework
