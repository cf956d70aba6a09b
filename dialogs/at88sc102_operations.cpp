/*
 * Carries out each AT88SC102 operation through the card command library and builds the response
 * text. Run dispatches on the Operation. Line and counter commands report only OK or FAIL through
 * Outcome. Reads fill a buffer sized to the requested count, and byte writes or compares convert
 * the member's text first. Successful reads and every sent byte sequence end with a DialogDump
 * listing of offsets and bytes.
 */
#include "dialogs/at88sc102_operations.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "dialogs/text_conversions.h"

namespace dialogs::at88sc102 {

namespace {

// Bytes per dump line; each line starts with a four-digit offset.
constexpr std::size_t kDumpRow = 16;
constexpr char kEqualsLine[] = "====================================\r\n";
constexpr char kLineEnd[] = "\r\n";

struct Texts {
  const char* ok;
  const char* fail;
};

// Each operation has a fixed pair of OK and FAIL lines, each ending in CRLF.
Texts TextsOf(Operation operation) {
  switch (operation) {
    case Operation::kReset:
      return {"Reset OK!\r\n", "Reset FAIL!\r\n"};
    case Operation::kSetFusPinLow:
      return {"SetFusPinLow OK!\r\n", "SetFusPinLow FAIL!\r\n"};
    case Operation::kSetFusPinHigh:
      return {"SetFusPinHigh OK!\r\n", "SetFusPinHigh FAIL!\r\n"};
    case Operation::kSetRstPinLow:
      return {"SetRstPinLow OK!\r\n", "SetRstPinLow FAIL!\r\n"};
    case Operation::kSetRstPinHigh:
      return {"SetRstPinHigh OK!\r\n", "SetRstPinHigh FAIL!\r\n"};
    case Operation::kSingleBitWrite:
      return {"OpSingleBitWrite OK!\r\n", "OpSingleBitWrite FAIL!\r\n"};
    case Operation::kSingleBitErase:
      return {"OpSingleBitErase OK!\r\n", "OpSingleBitErase FAIL!\r\n"};
    case Operation::kBitsIncAddr:
      return {"OpBitsIncAddr OK!\r\n", "OpBitsIncAddr FAIL!\r\n"};
    case Operation::kBytesIncAddr:
      return {"OpBytesIncAddr OK!\r\n", "OpBytesIncAddr FAIL!\r\n"};
    case Operation::kBitsGotoAddr:
      return {"OpBitsGotoAddr OK!\r\n", "OpBitsGotoAddr FAIL!\r\n"};
    case Operation::kBitGetAddr:
      return {"OpBitGetAddr OK!\r\n", "OpBitGetAddr FAIL!\r\n"};
    case Operation::kBitsRead:
      return {"Bits Read OK!\r\n", "Bits Read FAIL!\r\n"};
    case Operation::kBytesRead:
      return {"OpBytesRead OK!\r\n", "OpBytesRead FAIL!\r\n"};
    case Operation::kBytesWrite:
      return {"OpBytesWrite OK!\r\n", "OpBytesWrite FAIL!\r\n"};
    case Operation::kBytesCompare:
      return {"OpBytesComp OK!\r\n", "OpBytesComp FAIL!\r\n"};
  }
  // Reached only for a value outside the enumerators; both texts are then empty.
  return {"", ""};
}

// The OK text is chosen only for kOrvexOk. Any other status gives the FAIL text, and the status
// value itself is not shown.
std::string Outcome(Operation operation, OrvexStatus status) {
  const Texts texts = TextsOf(operation);
  return status == kOrvexOk ? texts.ok : texts.fail;
}

// Reads `count` bits or bytes into a buffer of exactly that size. A count
// outside 0..most never reaches the allocation or the card.
std::string Read(Operation operation, int count, int most, const cardlib::EntryPointTable& commands, SCARDHANDLE card) {
  if (count < 0 || count > most) return TextsOf(operation).fail;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count), 0);
  // Bits Read and Bytes Read differ only in the library call. The buffer holds one byte per
  // requested bit or byte.
  const OrvexStatus status = operation == Operation::kBitsRead
                                 ? commands.AT88SC102Cmd_OpBitsRead(card, 0, count, buffer.data())
                                 : commands.AT88SC102Cmd_OpBytesRead(card, 0, count, buffer.data());
  std::string text = Outcome(operation, status);
  // A count of 0 still calls the library with an empty buffer. On success, the dump is then just
  // the equals line and a line end.
  if (status == kOrvexOk) text += DialogDump(buffer);
  return text;
}

// Bytes Write and Bytes Compare: the member's text converted into the
// 512-byte buffer (cut to it), nothing sent for no bytes, the bytes dumped
// whatever the outcome.
std::string Send(Operation operation, const std::string& text, const cardlib::EntryPointTable& commands,
                 SCARDHANDLE card) {
  std::array<std::uint8_t, kDataBufferSize> buffer{};
  const std::int32_t converted = HexTextToBytes(buffer, text);
  const auto count =
      static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(converted), buffer.size()));
  const bool write = operation == Operation::kBytesWrite;
  // Each operation gets its own note here, and neither the library call nor a dump happens.
  if (count == 0) return write ? "OpBytesWrite length = 0, ignore it\r\n" : "OpBytesComp length = 0, ignore it\r\n";
  const OrvexStatus status = write ? commands.AT88SC102Cmd_OpBytesWrite(card, 0, count, buffer.data())
                                   : commands.AT88SC102Cmd_OpBytesComp(card, 0, count, buffer.data());
  return Outcome(operation, status) + DialogDump(std::span(buffer.data(), static_cast<std::size_t>(count)));
}

}  // namespace

// Worked example: 20 bytes give the equals line, then "0000 : " with 16 bytes and a line end, then
// "0010 : " with 4 bytes and the closing line end. Exactly 16 bytes end with two line ends, the
// second from the closing append.
std::string DialogDump(std::span<const std::uint8_t> bytes) {
  std::string text = kEqualsLine;
  char piece[16];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % kDumpRow == 0) {
      std::snprintf(piece, sizeof piece, "%04X : ", static_cast<unsigned>(i));
      text += piece;
    }
    std::snprintf(piece, sizeof piece, "%02X ", bytes[i]);
    text += piece;
    if (i % kDumpRow == kDumpRow - 1) text += kLineEnd;
  }
  text += kLineEnd;
  return text;
}

std::string Run(Operation operation, const Members& members, const cardlib::EntryPointTable& commands,
                SCARDHANDLE card) {
  switch (operation) {
    case Operation::kReset:
      return Outcome(operation, commands.AT88SC102Cmd_OpReset(card, 0));
    case Operation::kSetFusPinLow:
      return Outcome(operation, commands.AT88SC102Cmd_SetFusPinLow(card, 0));
    case Operation::kSetFusPinHigh:
      return Outcome(operation, commands.AT88SC102Cmd_SetFusPinHigh(card, 0));
    case Operation::kSetRstPinLow:
      return Outcome(operation, commands.AT88SC102Cmd_SetRstPinLow(card, 0));
    case Operation::kSetRstPinHigh:
      return Outcome(operation, commands.AT88SC102Cmd_SetRstPinHigh(card, 0));
    case Operation::kSingleBitWrite:
      return Outcome(operation, commands.AT88SC102Cmd_OpSingleBitWrite(card, 0));
    case Operation::kSingleBitErase:
      return Outcome(operation, commands.AT88SC102Cmd_OpSingleBitErase(card, 0));
    case Operation::kBitsIncAddr:
      return Outcome(operation, commands.AT88SC102Cmd_OpBitsIncAddr(card, 0, members.bitIncCount));
    case Operation::kBytesIncAddr:
      return Outcome(operation, commands.AT88SC102Cmd_OpBytesIncAddr(card, 0, members.byteIncCount));
    case Operation::kBitsGotoAddr:
      return Outcome(operation, commands.AT88SC102Cmd_OpBitsGotoAddr(card, 0, members.bitGotoAddress));
    // The address is appended as a decimal number, only on success, and with no line end after it.
    case Operation::kBitGetAddr: {
      std::int32_t address = 0;
      const OrvexStatus status = commands.AT88SC102Cmd_OpBitGetAddr(card, 0, &address);
      std::string text = Outcome(operation, status);
      if (status == kOrvexOk) text += "Current Bit Addr = " + std::to_string(address);
      return text;
    }
    case Operation::kBitsRead:
      // Bits Read is bounded by kMemoryBits and Bytes Read by kMemoryBytes.
      return Read(operation, members.bitsReadCount, kMemoryBits, commands, card);
    case Operation::kBytesRead:
      return Read(operation, members.bytesReadCount, kMemoryBytes, commands, card);
    case Operation::kBytesWrite:
      // Write and Compare share Send, which picks the library call and the texts by operation.
      return Send(operation, members.writeData, commands, card);
    case Operation::kBytesCompare:
      return Send(operation, members.compareData, commands, card);
  }
  // Reached only for a value outside the enumerators, giving an empty response.
  return {};
}

}  // namespace dialogs::at88sc102
