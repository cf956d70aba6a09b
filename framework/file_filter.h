// Converts file-open filters from the "Name|patterns|Name|patterns||" form to
// Qt's name filters: "HEX Files(*.hex;*.HEX)|*.hex;*.HEX||" becomes
// "HEX Files(*.hex;*.HEX) (*.hex *.HEX)". A name without patterns at the end is
// dropped; an empty list gives no filters (every file).
#pragma once

#include <QStringList>
#include <string_view>

namespace framework {

QStringList ToQtNameFilters(std::string_view filter);

}  // namespace framework
