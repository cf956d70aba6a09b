// The command language of the emulator's console (the command-line program's
// standard input): one command a line, one reply line for each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// Six hexadecimal digits ("A73C5E") as the three bytes of an SLE4442 PIN.
std::optional<std::array<std::uint8_t, 3>> ParseSle4442Pin(std::string_view text);

// The help text listing every command and every card kind of the catalogue.
const std::string& ConsoleHelp();

// The command-line program's usage text, with every card kind of the catalogue.
const std::string& ProgramUsage();

}  // namespace emulator
