// What the offscreen walks that draw the dialog pictures in docs/ share:
// the output folder, the walk's time limit, settling, saving a picture and
// giving up. The walks are quillon-memory-walk, quillon-memory-card-walk and
// quillon-pictures-at88sc102-sle6636; scripts/memory-card-pictures runs them all.
#pragma once

#include <QString>

class QWidget;

namespace quillon::picture_walk {

// Call once the QApplication exists: names the application as Quillon does,
// limits the walk's time (a dialog that never closes ends the program with
// exit status 2 instead of hanging the script) and returns the folder named
// by the program's first argument (`fallback` without one), created when
// missing.
QString StartWalk(int argc, char* argv[], const char* fallback);

// Lets the reader's answers and the card-change polling arrive before the
// next step.
void Settle();

// Renders the widget into folder/name and prints "<label><path>"; false (and a
// message on standard error) when the file cannot be written.
bool SavePicture(QWidget& widget, const QString& folder, const char* name, const char* label);

// Prints `what` on standard error and ends the program with exit status 2.
[[noreturn]] void Fail(const char* what);

}  // namespace quillon::picture_walk
