// SCardTransmit against the emulated card: chaining both ways, time
// extensions, the caller's receive buffer, handles and a reader that falls
// silent or hangs up.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "emulated_reader.h"

namespace bridge_tests {
namespace {

using Clock = std::chrono::steady_clock;

// The emulated card's transparent file before anything is written to it.
Bytes InitialFile(std::size_t offset, std::size_t count) {
  Bytes bytes;
  // Byte i of the file is (i * 7 + 3) & 0xFF. For example, offset 0 gives 03 0A 11, and i = 37
  // gives 262 & 0xFF = 0x06.
  for (std::size_t i = offset; i < offset + count; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 7 + 3) & 0xFF));
  return bytes;
}

// The data is taken by value, so the caller's bytes are left unchanged and the copy gets SW1 SW2
// appended.
Bytes WithStatus(Bytes data, std::uint8_t sw1, std::uint8_t sw2) {
  data.push_back(sw1);
  data.push_back(sw2);
  return data;
}

// UPDATE BINARY of `data` at offset 0 of the file with short identifier 1,
// extended length when the data needs it.
Bytes UpdateBinary(const Bytes& data) {
  // More than 255 bytes needs the extended form: a zero byte, then a two-byte length. For example,
  // 300 bytes gives 00 01 2C and a 7-byte header, against 5 bytes in the short form.
  const bool extended = data.size() > 255;
  Bytes command = extended ? Bytes{0x00,
                                   0xD6,
                                   0x81,
                                   0x00,
                                   0x00,
                                   static_cast<std::uint8_t>(data.size() >> 8),
                                   static_cast<std::uint8_t>(data.size() & 0xFF)}
                           : Bytes{0x00, 0xD6, 0x81, 0x00, static_cast<std::uint8_t>(data.size())};
  const std::size_t header = command.size();
  // The command is grown once and the data is copied in behind whichever header was chosen.
  command.resize(header + data.size());
  std::copy(data.begin(), data.end(), command.begin() + static_cast<std::ptrdiff_t>(header));
  return command;
}

using TransmitTest = EmulatedReader;

TEST_F(TransmitTest, ShortLongAndChainedExchanges) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  Bytes pattern(300);
  // Byte i is 0xA0 XOR i, cut to 8 bits. For example, i = 1 gives 0xA1 and i = 0x20 gives 0x80, so
  // each of the 300 bytes differs from its neighbours.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(0xA0 ^ i);
  struct Case {
    const char* what;
    Bytes command;
    std::size_t answerLength;
    Bytes answer;  // empty: only the length and status are checked
  };
  // The cases share one connection and run in order. "what it wrote" reads back the first 256
  // bytes that the chained update before it stored.
  const Case cases[] = {
      {"5-byte command, 10-byte answer", FromHex("00 84 00 00 08"), 10, {}},
      {"read 256 bytes: answer in two blocks", FromHex("00 B0 81 00 00"), 258,
       WithStatus(InitialFile(0, 256), 0x90, 0x00)},
      {"300-byte chained command", UpdateBinary(pattern), 2, FromHex("90 00")},
      {"what it wrote", FromHex("00 B0 81 00 00"), 258,
       WithStatus(Bytes(pattern.begin(), pattern.begin() + 256), 0x90, 0x00)},
      {"slow command with time extensions", FromHex("00 88 00 00 04 01 02 03 04 08"), 10, {}},
  };
  for (const Case& c : cases) {
    Bytes answer;
    ASSERT_EQ(Transmit(card, c.command, answer), SCARD_S_SUCCESS) << c.what;
    EXPECT_EQ(answer.size(), c.answerLength) << c.what;
    if (!c.answer.empty()) {
      EXPECT_EQ(answer, c.answer) << c.what;
    }
    // Whatever the answer, SW1 must be 0x90 on every case.
    ASSERT_GE(answer.size(), 2u);
    EXPECT_EQ(answer[answer.size() - 2], 0x90) << c.what;
  }
}

TEST_F(TransmitTest, HonoursTheReceiveBuffer) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  const Bytes read256 = FromHex("00 B0 81 00 00");
  struct Case {
    const char* what;
    bool buffer;
    DWORD capacity;
    LONG result;
    DWORD length;
  };
  // A capacity below 258 fails but still reports the 258 bytes needed. With no buffer at all, the
  // call is a size query: it succeeds and reports 258 whatever capacity was passed.
  const Case cases[] = {
      {"exact", true, 258, SCARD_S_SUCCESS, 258},
      {"one short", true, 257, SCARD_E_INSUFFICIENT_BUFFER, 258},
      {"shorter than the first block", true, 10, SCARD_E_INSUFFICIENT_BUFFER, 258},
      {"nothing", true, 0, SCARD_E_INSUFFICIENT_BUFFER, 258},
      {"size query", false, 7, SCARD_S_SUCCESS, 258},
  };
  for (const Case& c : cases) {
    // The buffer is prefilled with 0xEE, so any byte written past the allowed capacity shows up.
    Bytes buffer(300, 0xEE);
    DWORD length = c.capacity;
    EXPECT_EQ(SCardTransmit(card, SCARD_PCI_T1, read256.data(), read256.size(), nullptr,
                            c.buffer ? buffer.data() : nullptr, &length),
              c.result)
        << c.what;
    EXPECT_EQ(length, c.length) << c.what;
    if (c.result == SCARD_S_SUCCESS && c.buffer) {
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 258), WithStatus(InitialFile(0, 256), 0x90, 0x00));
    }
    // Nothing lands past the capacity the caller gave.
    const std::size_t untouchedFrom = c.buffer ? c.capacity : 0;
    for (std::size_t i = untouchedFrom; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], 0xEE) << c.what << ": byte " << i << " written";
    }
    // The reader stays in step: the next exchange works.
    Bytes answer;
    // After a refused receive, the reader's full answer must still have been taken off the line.
    // Otherwise this exchange would read the stale 258 bytes.
    EXPECT_EQ(Transmit(card, FromHex("00 84 00 00 08"), answer), SCARD_S_SUCCESS) << c.what;
  }
}

TEST_F(TransmitTest, EchoesTheProtocolRecord) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  const Bytes command = FromHex("00 84 00 00 08");
  Bytes answer(32);
  DWORD length = answer.size();
  // The receive record is preset to 99s, so both fields must be written by the call to pass.
  SCARD_IO_REQUEST received{99, 99};
  ASSERT_EQ(SCardTransmit(card, SCARD_PCI_T0, command.data(), command.size(), &received, answer.data(), &length),
            SCARD_S_SUCCESS);
  EXPECT_EQ(received.dwProtocol, DWORD{SCARD_PROTOCOL_T0});
  EXPECT_EQ(received.cbPciLength, sizeof(SCARD_IO_REQUEST));
  length = answer.size();
  // With no send record, the receive record reports both T=0 and T=1 set.
  ASSERT_EQ(SCardTransmit(card, nullptr, command.data(), command.size(), &received, answer.data(), &length),
            SCARD_S_SUCCESS);
  EXPECT_EQ(received.dwProtocol, DWORD{SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1});
}

TEST_F(TransmitTest, RefusesWithoutHandleOrCard) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  // An open descriptor that is not one of the bridge's ports serves as a foreign handle.
  const int foreign = open("/dev/null", O_WRONLY);
  const Bytes command = FromHex("00 84 00 00 08");
  Bytes answer;
  struct Case {
    const char* what;
    SCARDHANDLE handle;
    LONG result;
  };
  for (const Case& c :
       {Case{"no connection", 0, SCARD_E_UNEXPECTED}, Case{"not a port of ours", foreign, SCARD_E_INVALID_HANDLE}}) {
    // Handle 0 gives SCARD_E_UNEXPECTED, while the foreign descriptor gives
    // SCARD_E_INVALID_HANDLE.
    EXPECT_EQ(Transmit(c.handle, command, answer), c.result) << c.what;
  }
  close(foreign);
  DWORD length = 10;
  // A null length pointer, or a null send buffer with a nonzero length, is refused with
  // SCARD_E_INVALID_PARAMETER.
  EXPECT_EQ(SCardTransmit(card, SCARD_PCI_T1, command.data(), command.size(), nullptr, answer.data(), nullptr),
            SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(SCardTransmit(card, SCARD_PCI_T1, nullptr, 5, nullptr, answer.data(), &length), SCARD_E_INVALID_PARAMETER);

  // Once the fixture's record of the card is forgotten, transmits on the same handle are refused
  // with SCARD_E_NO_SMARTCARD.
  ForgetCard();
  EXPECT_EQ(Transmit(card, command, answer), SCARD_E_NO_SMARTCARD);
}

TEST_F(TransmitTest, SilentOrVanishedReaderEndsWithACode) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  const Bytes command = FromHex("00 84 00 00 08");
  Bytes answer;

  // Three answers dropped in a row use up every resend, and the exchange ends with code 1460 in
  // under 3 s.
  reader().DropNextAnswer(3);
  auto start = Clock::now();
  EXPECT_EQ(Transmit(card, command, answer), 1460) << "three sends, no answer: the time-out";
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(Transmit(card, command, answer), SCARD_S_SUCCESS) << "the next exchange works again";

  // A single dropped answer is recovered by asking again, so the caller still sees success.
  reader().DropNextAnswer(1);
  EXPECT_EQ(Transmit(card, command, answer), SCARD_S_SUCCESS) << "a lost answer is asked for again";

  // After the reader hangs up, any failure code is accepted, but it must come back in under 3 s
  // rather than block.
  reader().HangUp();
  start = Clock::now();
  const LONG result = Transmit(card, command, answer);
  EXPECT_NE(result, SCARD_S_SUCCESS);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace bridge_tests
