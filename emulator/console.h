// The command language of the emulator's console (the command-line program's
// standard input): one command a line, one reply line for each.
#pragma once

#include <string>
#include <string_view>

namespace emulator {

class ReaderEmulator;

struct ConsoleReply {
  std::string text;  // "ok", "error: ...", or what was asked for
  bool quit = false;
};

// Runs one command line against the emulator. Blank lines answer nothing
// (empty text).
ConsoleReply RunConsoleCommand(ReaderEmulator& emulator, std::string_view line);

// The help text listing every command.
std::string_view ConsoleHelp();

}  // namespace emulator
