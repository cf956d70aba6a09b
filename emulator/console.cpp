/*
 * Turns one console line into an action on a ReaderEmulator plus a reply. The line is split into
 * words and the first word picks the command; small helpers then check the argument count and
 * range before calling the emulator. The help and usage texts are assembled once from fixed pieces
 * placed around the catalogue's kind names, wrapped to kTextWidth columns. A ConsoleReply carries
 * the text to show and whether the program should end; the SLE4442 PIN parser for hexadecimal
 * input also lives here.
 */
#include "emulator/console.h"

#include <charconv>
#include <chrono>
#include <vector>

#include "emulator/card_kind.h"
#include "emulator/reader_emulator.h"
#include "wire/orvex_requests.h"

namespace emulator {

namespace {

// Help and usage lines are kept within this width; the card kinds wrap onto
// indented lines.
constexpr std::size_t kTextWidth = 100;

constexpr std::string_view kHelpBeforeKinds =
    "commands:\n"
    "  insert                 insert the card\n"
    "  remove                 remove the card\n";
constexpr std::string_view kHelpCardLead = "  card <kind>            put a card in the slot: ";
constexpr std::string_view kHelpCardIndent = "                         ";
constexpr std::string_view kHelpAfterKinds =
    "  sle4442-pin <hex>      set the SLE4442's PIN, six hexadecimal digits (A73C5E)\n"
    "  pin on|off             keep the card when the host switches card family\n"
    "  monitor on|off         card-change notifications on or off\n"
    "  pacing on|off          send and accept bytes at the line speed\n"
    "  drop [n]               send no answer to the next n requests (1)\n"
    "  delay <ms>             send the next answer after a delay\n"
    "  corrupt                wrong checksum on the next answer\n"
    "  old-seq                previous sequence number on the next answer\n"
    "  wrong-type             wrong message type on the next answer\n"
    "  wrong-length [delta]   length field off by delta on the next answer (1)\n"
    "  notify                 a card-change notification inside the next exchange\n"
    "  extend <n>             n time extensions before the next transfer answer\n"
    "  refuse-firmware <n>    refuse the next write of firmware RAM block n (0-7)\n"
    "  hangup                 close the terminal and stop serving\n"
    "  comeback               after a hangup: serve again on a new terminal, freshly powered\n"
    "  status                 show the reader's state\n"
    "  help                   this list\n"
    "  quit                   end the program";

constexpr std::string_view kUsageBeforeKinds =
    "usage: quillon-reader-emulator [--card KIND] [--removed] [--pacing] [--monitor]\n"
    "                               [--command-block N] [--answer-block N] [--speed-code 0..3]\n"
    "                               [--serial TEXT] [--vid HEX] [--pid HEX] [--ini FILE --com N]\n"
    "                               [--image FILE] [--sle4442-pin HEX] [--link PATH]\n";
constexpr std::string_view kUsageKindLead = "KIND: ";
constexpr std::string_view kUsageKindIndent = "      ";
constexpr std::string_view kUsageAfterKinds =
    "--image keeps the card's state in FILE: loaded at start, saved after every change.\n"
    "--link makes PATH a symbolic link to the terminal, kept pointing at it after a comeback.\n"
    "Prints the terminal path, then takes commands on standard input (\"help\" lists them).\n";

// Every card kind of the catalogue, comma-separated, starting after `lead`
// and wrapped onto lines starting with `indent`; ends with a newline.
std::string CardKindLines(std::string_view lead, std::string_view indent) {
  std::string text(lead);
  std::size_t column = lead.size();
  bool lineStart = true;  // nothing on the line yet but its lead or indent
  const auto names = CardKindNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string item = std::string(names[i]) + (i + 1 < names.size() ? "," : "");
    // Here column counts the characters already on the line, lead or indent included. A newline
    // and indent start a fresh line before any item that, with its leading space, would pass
    // kTextWidth. The first item of a line is always placed, even if it alone is wider. Example:
    // at column 95 with item "at24c16," (8 characters), 95 + 1 + 8 = 104 > 100, so it wraps.
    if (!lineStart && column + 1 + item.size() > kTextWidth) {
      text += "\n";
      text += indent;
      column = indent.size();
      lineStart = true;
    }
    if (!lineStart) {
      text += ' ';
      ++column;
    }
    text += item;
    column += item.size();
    lineStart = false;
  }
  return text + "\n";
}

// Splits on spaces, tabs and carriage returns, so a line ending in CRLF or holding repeated blanks
// gives the same words. An empty or blank line gives none.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The whole text must be a number. from_chars stops at the first non-digit, so "5x" fails the end
// check and "+5" parses nothing; a value out of int range fails with an error code.
bool ParseInt(std::string_view text, int& out) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "on"/"off" into `out`; false for anything else.
bool ParseSwitch(std::string_view text, bool& out) {
  if (text == "on") {
    out = true;
    return true;
  }
  if (text == "off") {
    out = false;
    return true;
  }
  return false;
}

// The flag says whether the program should end. Of the replies built here, only quit and exit set
// it.
ConsoleReply Ok() {
  return {"ok", false};
}
ConsoleReply Error(std::string_view why) {
  return {"error: " + std::string(why), false};
}

// Builds one line of key=value pairs, read from the emulator at the moment of the call.
std::string Status(ReaderEmulator& e) {
  return "family=" + std::to_string(e.CardFamily()) + " powered=" + (e.CardPowered() ? "yes" : "no") +
         " monitor=" + (e.MonitorOn() ? "on" : "off") + " reader-speed=" + std::to_string(e.ReaderSpeed()) +
         " host-speed=" + std::to_string(e.HostSpeed()) + " frames=" + std::to_string(e.FramesReceived()) +
         " dropped=" + std::to_string(e.FramesDropped()) +
         " firmware-blocks=" + std::to_string(e.FirmwareBlocksWritten());
}

}  // namespace

// Needs exactly six characters, read as three pairs in base 16, upper or lower case; for example,
// "0f10FF" gives {0x0F, 0x10, 0xFF}. A sign, a space or any other length is refused.
std::optional<std::array<std::uint8_t, 3>> ParseSle4442Pin(std::string_view text) {
  std::array<std::uint8_t, 3> pin{};
  if (text.size() != 2 * pin.size()) return std::nullopt;
  for (std::size_t i = 0; i < pin.size(); ++i) {
    const std::string_view pair = text.substr(2 * i, 2);
    const auto result = std::from_chars(pair.data(), pair.data() + pair.size(), pin[i], 16);
    if (result.ec != std::errc() || result.ptr != pair.data() + pair.size()) return std::nullopt;
  }
  return pin;
}

// Built on first use and cached; the catalogue is constant, so the text never changes.
const std::string& ConsoleHelp() {
  static const std::string help = std::string(kHelpBeforeKinds) + CardKindLines(kHelpCardLead, kHelpCardIndent) +
                                  std::string(kHelpAfterKinds);
  return help;
}

const std::string& ProgramUsage() {
  static const std::string usage = std::string(kUsageBeforeKinds) + CardKindLines(kUsageKindLead, kUsageKindIndent) +
                                   std::string(kUsageAfterKinds);
  return usage;
}

ConsoleReply RunConsoleCommand(ReaderEmulator& emulator, std::string_view line) {
  const auto words = Words(line);
  // A blank line does nothing and gets a default-constructed reply.
  if (words.empty()) return {};
  const std::string_view command = words[0];
  const std::size_t args = words.size() - 1;
  auto noArgs = [&](auto action) -> ConsoleReply {
    if (args != 0) return Error("'" + std::string(command) + "' takes no argument");
    action();
    return Ok();
  };
  auto switchArg = [&](auto action) -> ConsoleReply {
    bool on = false;
    if (args != 1 || !ParseSwitch(words[1], on)) return Error("'" + std::string(command) + "' takes on or off");
    action(on);
    return Ok();
  };
  // fallback is used when no argument is given. A fallback below low, such as -1 with low 0, makes
  // the argument mandatory, since it then fails the range check. Example: "drop" alone drops one
  // answer, while "extend" alone is an error.
  auto countArg = [&](int fallback, int low, int high, auto action) -> ConsoleReply {
    int value = fallback;
    if (args > 1 || (args == 1 && !ParseInt(words[1], value)) || value < low || value > high) {
      return Error("'" + std::string(command) + "' takes a number from " + std::to_string(low) + " to " +
                   std::to_string(high));
    }
    action(value);
    return Ok();
  };

  // Commands are matched exactly, case included, and in this order; an unknown word falls through
  // to the error at the end.
  if (command == "quit" || command == "exit") return {"bye", true};
  if (command == "help") return {ConsoleHelp(), false};
  if (command == "status") return {Status(emulator), false};
  if (command == "insert") return noArgs([&] { emulator.InsertCard(); });
  if (command == "remove") return noArgs([&] { emulator.RemoveCard(); });
  if (command == "corrupt") return noArgs([&] { emulator.CorruptNextChecksum(); });
  if (command == "old-seq") return noArgs([&] { emulator.AnswerWithOldSequence(); });
  if (command == "wrong-type") return noArgs([&] { emulator.AnswerWithWrongType(); });
  if (command == "notify") return noArgs([&] { emulator.NotifyDuringNextExchange(); });
  if (command == "hangup") return noArgs([&] { emulator.HangUp(); });
  if (command == "comeback") {
    if (args != 0) return Error("'comeback' takes no argument");
    // On success the reply is the new terminal's path instead of ok, so the user learns where to
    // connect.
    if (!emulator.ComeBack()) return Error("the reader still serves, or no terminal could be opened");
    return {emulator.DevicePath(), false};
  }
  if (command == "pin") return switchArg([&](bool on) { emulator.PinCard(on); });
  if (command == "monitor") return switchArg([&](bool on) { emulator.SetMonitor(on); });
  if (command == "pacing") return switchArg([&](bool on) { emulator.SetPacing(on); });
  if (command == "drop") return countArg(1, 1, 1000, [&](int n) { emulator.DropNextAnswer(n); });
  if (command == "extend") return countArg(-1, 0, 1000, [&](int n) { emulator.TimeExtensions(n); });
  if (command == "refuse-firmware") {
    // The highest block accepted is one below orvex::wire::kFirmwareBlockCount, so the range
    // follows that constant.
    return countArg(-1, 0, static_cast<int>(orvex::wire::kFirmwareBlockCount) - 1,
                    [&](int block) { emulator.RefuseFirmwareBlock(static_cast<std::size_t>(block)); });
  }
  if (command == "delay") {
    return countArg(-1, 0, 10000, [&](int ms) { emulator.DelayNextAnswer(std::chrono::milliseconds(ms)); });
  }
  if (command == "wrong-length") {
    // The delta may be negative or zero; with no argument it is 1.
    return countArg(1, -1000, 1000, [&](int delta) { emulator.AnswerWithWrongLength(delta); });
  }
  if (command == "sle4442-pin") {
    // Any argument count other than one gets the same error as a malformed PIN.
    const auto pin = args == 1 ? ParseSle4442Pin(words[1]) : std::nullopt;
    if (!pin) return Error("'sle4442-pin' takes six hexadecimal digits");
    emulator.SetSle4442Pin(*pin);
    return Ok();
  }
  if (command == "card") {
    if (args != 1) return Error("'card' takes a kind (see help)");
    // Takes names exactly as CardKindFromName does; "none" is accepted and selects kNone.
    const auto kind = CardKindFromName(words[1]);
    if (!kind) return Error("unknown card kind '" + std::string(words[1]) + "'");
    emulator.SelectCard(*kind);
    return Ok();
  }
  return Error("unknown command '" + std::string(command) + "' (try help)");
}

}  // namespace emulator
