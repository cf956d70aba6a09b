// SCardControl and SCardGetAttrib against the emulated reader.
#include <array>
#include <cstring>

#include "bridge_names.h"
#include "emulated_reader.h"
#include "wire/orvex_requests.h"

namespace bridge_tests {
namespace {

// Control codes and attribute ids passed to the bridge by value; the connect tests use the power
// and escape values as raw numbers.
constexpr DWORD kPower = 0x00310004;
constexpr DWORD kGetAttribute = 0x00310008;
constexpr DWORD kIoctlTransmit = 0x00310014;
constexpr DWORD kSetProtocol = 0x00310030;
constexpr DWORD kEscape = 0x003136B0;
constexpr std::uint32_t kColdReset = 1;  // SCARD_COLD_RESET
constexpr DWORD kAttrProtocolTypes = 0x00030120;
constexpr DWORD kAttrCurrentProtocol = 0x00080201;
constexpr DWORD kAttrAtr = 0x00090303;

// The T=1 ATR without its last byte. The bridge reports 15 bytes, these 14 plus the check byte, so
// the sizes below use kAtrT1.size() + 1.
const Bytes kAtrT1 = FromHex("3B 88 81 31 FE 45 80 31 80 65 B0 84 01 04");  // TCK follows

// Copies the value in host byte order, so on a little-endian host 0x80000002 becomes 02 00 00 80.
Bytes Value32(std::uint32_t value) {
  Bytes bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// The reader's firmware version request: 8-byte escape header.
Bytes FirmwareVersionRequest() {
  // The size field in the seventh byte is kFirmwareVersionSize + 1. The answer opens with the
  // reader's status byte, as the escape test checks.
  return {orvex::wire::kVendorRequestType,
          static_cast<std::uint8_t>(orvex::wire::RequestCode::kGetFirmwareVersion),
          0,
          0,
          0,
          0,
          static_cast<std::uint8_t>(orvex::wire::kFirmwareVersionSize + 1),
          0};
}

struct ControlResult {
  LONG result;
  DWORD returned;
  Bytes out;
};

// Fills the output with 300 bytes of 0xEE and returned with 0xDEAD, so a test can tell what the
// bridge wrote. Empty input and outBuffer false become null pointers, while capacity passes
// unchanged.
ControlResult Control(SCARDHANDLE card, DWORD code, const Bytes& input, DWORD capacity, bool outBuffer = true) {
  ControlResult r{};
  r.out.assign(300, 0xEE);
  r.returned = 0xDEAD;
  r.result = SCardControl(card, code, input.empty() ? nullptr : input.data(), input.size(),
                          outBuffer ? r.out.data() : nullptr, capacity, &r.returned);
  return r;
}

using ControlTest = EmulatedReader;

TEST_F(ControlTest, PowerCodes) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  // A cold reset returns the ATR plus its check byte, 15 bytes, and leaves T=1 as the current
  // protocol.
  ControlResult reset = Control(card, kPower, Value32(kColdReset), 64);
  ASSERT_EQ(reset.result, SCARD_S_SUCCESS);
  ASSERT_EQ(reset.returned, kAtrT1.size() + 1);
  EXPECT_EQ(Bytes(reset.out.begin(), reset.out.begin() + kAtrT1.size()), kAtrT1);
  BYTE protocol = 0;
  DWORD length = 1;
  EXPECT_EQ(SCardGetAttrib(card, kAttrCurrentProtocol, &protocol, &length), SCARD_S_SUCCESS);
  EXPECT_EQ(protocol, SCARD_PROTOCOL_T1);

  // Power value 0 turns the card off and returns nothing, yet status still reports the 15-byte
  // ATR.
  ControlResult down = Control(card, kPower, Value32(0), 64);
  EXPECT_EQ(down.result, SCARD_S_SUCCESS);
  EXPECT_EQ(down.returned, 0u);
  EXPECT_FALSE(reader().CardPowered());
  std::array<BYTE, 40> atr{};
  DWORD atrLength = atr.size();
  DWORD state = 0;
  EXPECT_EQ(SCardStatus(card, nullptr, nullptr, &state, nullptr, atr.data(), &atrLength), SCARD_S_SUCCESS);
  EXPECT_EQ(atrLength, kAtrT1.size() + 1) << "a power-down keeps the ATR state";

  // Four bytes of room fail with SCARD_E_INSUFFICIENT_BUFFER, report the 15 needed and write
  // nothing. An input shorter than four bytes is refused outright.
  ControlResult small = Control(card, kPower, Value32(kColdReset), 4);
  EXPECT_EQ(small.result, SCARD_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small.returned, kAtrT1.size() + 1);
  EXPECT_EQ(small.out[0], 0xEE);
  EXPECT_EQ(Control(card, kPower, Bytes{1, 0}, 64).result, SCARD_E_INVALID_PARAMETER) << "short input";

  // After removal the reset fails, and the current-protocol attribute then fails with length 0, so
  // the failed power-on cleared the protocol.
  reader().RemoveCard();
  EXPECT_EQ(Control(card, kPower, Value32(kColdReset), 64).result, SCARD_E_NO_SMARTCARD);
  length = 1;
  EXPECT_EQ(SCardGetAttrib(card, kAttrCurrentProtocol, &protocol, &length), SCARD_E_UNEXPECTED);
  EXPECT_EQ(length, 0u);
}

TEST_F(ControlTest, SetProtocol) {
  emulator::Options options;
  options.card = emulator::CardKind::kProcessorT1WithTA1;
  StartReader(options);
  const SCARDHANDLE card = ConnectPowered();
  // Mask 0 asks for no protocol and is refused with SCARD_E_UNEXPECTED.
  EXPECT_EQ(Control(card, kSetProtocol, Value32(0), 64).result, SCARD_E_UNEXPECTED);
  struct Case {
    std::uint32_t mask;
    std::uint8_t protocolNumber;
    std::uint8_t fiDi;
  };
  // Every mask selects protocol number 1. Only the mask with bit 31 set alongside T1 sends 0x96 as
  // the first parameter byte instead of 0x11, and T0|T1 is handled as T1 on this card.
  for (const Case& c : {Case{0x80000002, 1, 0x96}, Case{0x00000002, 1, 0x11}, Case{0x00000003, 1, 0x11}}) {
    const ControlResult r = Control(card, kSetProtocol, Value32(c.mask), 64);
    EXPECT_EQ(r.result, SCARD_S_SUCCESS) << std::hex << c.mask;
    EXPECT_EQ(reader().ProtocolNumber(), c.protocolNumber) << std::hex << c.mask;
    const Bytes data = reader().ProtocolData();
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{c.fiDi, 0x10, 0x00, 0x45})) << std::hex << c.mask;
    EXPECT_LE(r.returned, 64u);
    EXPECT_GT(r.returned, 0u);
  }
  // T=0 on a card that speaks T=1 only: the reader's refusal comes back as it is.
  const ControlResult refused = Control(card, kSetProtocol, Value32(SCARD_PROTOCOL_T0), 64);
  EXPECT_NE(refused.result, SCARD_S_SUCCESS);
  // >> binds tighter than &, so this tests bit 22 of the result, which is set for a reader's
  // refusal.
  EXPECT_EQ(refused.result >> 16 & 0x40, 0x40) << "a reader failure: " << std::hex << refused.result;
  EXPECT_EQ(refused.returned, 0u);
}

TEST_F(ControlTest, EscapeAndTransmitHonourTheOutputBuffer) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  const Bytes request = FirmwareVersionRequest();
  // The full answer comes first, to learn its length.
  const ControlResult full = Control(card, kEscape, request, 64);
  ASSERT_EQ(full.result, SCARD_S_SUCCESS);
  const DWORD answerLength = full.returned;
  ASSERT_GT(answerLength, 0u);
  EXPECT_EQ(full.out[0], static_cast<std::uint8_t>(orvex::wire::AnswerStatus::kOk));

  struct Case {
    const char* what;
    bool buffer;
    DWORD capacity;
    LONG result;
  };
  // The returned count is always the full answer length. Only the exact buffer receives the bytes,
  // and the byte just past what was written must still be 0xEE.
  for (const Case& c : {Case{"exact", true, answerLength, SCARD_S_SUCCESS},
                        Case{"one short", true, answerLength - 1, SCARD_E_INSUFFICIENT_BUFFER},
                        Case{"size query", false, 0, SCARD_S_SUCCESS}}) {
    const ControlResult r = Control(card, kEscape, request, c.capacity, c.buffer);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_EQ(r.returned, answerLength) << c.what;
    const std::size_t written = c.result == SCARD_S_SUCCESS && c.buffer ? answerLength : 0;
    EXPECT_EQ(r.out[written], 0xEE) << c.what;
  }

  // The transmit code: a protocol-control record, then the command.
  Bytes input(sizeof(SCARD_IO_REQUEST));
  // The record is copied whole from SCARD_PCI_T1, so the command starts at offset
  // sizeof(SCARD_IO_REQUEST).
  std::memcpy(input.data(), SCARD_PCI_T1, sizeof(SCARD_IO_REQUEST));
  const Bytes apdu = FromHex("00 84 00 00 08");
  input.insert(input.end(), apdu.begin(), apdu.end());
  const ControlResult sent = Control(card, kIoctlTransmit, input, 64);
  ASSERT_EQ(sent.result, SCARD_S_SUCCESS);
  // The output echoes the record, then carries ten answer bytes; 0x90 at offset 8 of them opens
  // the status bytes.
  EXPECT_EQ(sent.returned, sizeof(SCARD_IO_REQUEST) + 10);
  EXPECT_EQ(std::memcmp(sent.out.data(), SCARD_PCI_T1, sizeof(SCARD_IO_REQUEST)), 0);
  EXPECT_EQ(sent.out[sizeof(SCARD_IO_REQUEST) + 8], 0x90);
  // A capacity one byte short of that total fails, reports the full total and leaves even the part
  // after the record unwritten.
  const ControlResult tight = Control(card, kIoctlTransmit, input, sizeof(SCARD_IO_REQUEST) + 9);
  EXPECT_EQ(tight.result, SCARD_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(tight.returned, sizeof(SCARD_IO_REQUEST) + 10);
  EXPECT_EQ(tight.out[sizeof(SCARD_IO_REQUEST)], 0xEE);
}

// Quillon's and the card command library's family switch (the reader's
// escape) is what the class-FF storage commands act on afterwards. The
// drop-in does not look for a mute card's family: its programs choose it.
TEST_F(ControlTest, TheReadersFamilySwitchIsFollowedByStorageCommands) {
  StartReader();
  // A pinned card stays in the slot across family switches, as a real card does.
  reader().PinCard(true);
  reader().SelectCard(emulator::CardKind::kSle4442);
  constexpr std::uint8_t kProcessorFamily = 1;
  constexpr std::uint8_t kSle4442Family = 4;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  EXPECT_NE(Connect(SCARD_SHARE_SHARED, card, protocol), SCARD_S_SUCCESS) << "mute in the processor family";
  EXPECT_EQ(reader().CardFamily(), kProcessorFamily) << "no search";
  // Direct mode opens the port without powering the card, which lets the family switch below run
  // on this handle.
  ASSERT_EQ(Connect(SCARD_SHARE_DIRECT, card, protocol), SCARD_S_SUCCESS);
  // The 8-byte escape for the family switch carries the family number in its third byte.
  const auto switchTo = [](std::uint8_t cardType) {
    return Bytes{orvex::wire::kVendorRequestType,
                 static_cast<std::uint8_t>(orvex::wire::RequestCode::kSwitchCardMode),
                 cardType,
                 0,
                 0,
                 0,
                 0,
                 0};
  };
  const Bytes read = FromHex("FF B0 00 00 04");
  Bytes answer;
  // Two rounds show that switching back and forth repeats, not only the first switch.
  for (int round = 0; round < 2; ++round) {
    const ControlResult toSle4442 = Control(card, kEscape, switchTo(kSle4442Family), 64);
    ASSERT_EQ(toSle4442.result, SCARD_S_SUCCESS);
    // The switch answers one byte, 0x00 when done.
    ASSERT_EQ(toSle4442.returned, 1u);
    EXPECT_EQ(toSle4442.out[0], 0x00) << "done";
    EXPECT_EQ(reader().CardFamily(), kSle4442Family);
    // Once the reader is in the SLE4442 family, the read answers four data bytes followed by 90
    // 00.
    ASSERT_EQ(Transmit(card, read, answer), SCARD_S_SUCCESS);
    EXPECT_EQ(ToHex(answer), "A2 13 10 91 90 00") << "without SELECT CARD TYPE, round " << round;

    // The answer refused for want of room: the reader switched all the same.
    const ControlResult toProcessor = Control(card, kEscape, switchTo(kProcessorFamily), 0);
    EXPECT_EQ(toProcessor.result, SCARD_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(reader().CardFamily(), kProcessorFamily);
    ASSERT_EQ(Transmit(card, read, answer), SCARD_S_SUCCESS);
    EXPECT_EQ(ToHex(answer), "6E 00") << "the processor family has no storage commands, round " << round;
  }
}

TEST_F(ControlTest, CodesWithoutAction) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  struct Case {
    SCARDHANDLE handle;
    DWORD code;
    LONG result;
  };
  // Codes 101, 111 and kGetAttribute succeed, and an unknown code is refused. Handle 0 is refused
  // as unexpected, and a handle that is not the card's as invalid; none of them writes the output.
  for (const Case& c : {Case{card, 101, SCARD_S_SUCCESS}, Case{card, 111, SCARD_S_SUCCESS},
                        Case{card, kGetAttribute, SCARD_S_SUCCESS}, Case{card, 0x42000D48, SCARD_E_UNEXPECTED},
                        Case{0, kEscape, SCARD_E_UNEXPECTED}, Case{card + 100, kEscape, SCARD_E_INVALID_HANDLE}}) {
    const ControlResult r = Control(c.handle, c.code, FirmwareVersionRequest(), 64);
    EXPECT_EQ(r.result, c.result) << std::hex << c.code;
    EXPECT_EQ(r.out[0], 0xEE) << std::hex << c.code;
  }
}

using AttribTest = EmulatedReader;

TEST_F(AttribTest, AttributesAndTheirBuffers) {
  StartReader();
  const SCARDHANDLE card = ConnectPowered();
  // 15: the 14 bytes of kAtrT1 plus the check byte.
  const DWORD atrSize = kAtrT1.size() + 1;
  struct Case {
    const char* what;
    DWORD attribute;
    bool buffer;
    DWORD capacity;
    LONG result;
    DWORD length;
    BYTE first;
  };
  // Protocol types report one byte even with four of room. An ATR with too small a buffer fails
  // with SCARD_E_UNEXPECTED, not an insufficient-buffer code. A null buffer is a size query
  // whatever the length, even one below SCARD_AUTOALLOCATE, and an unknown attribute leaves the
  // length at 64.
  const Case cases[] = {
      {"protocol types", kAttrProtocolTypes, true, 4, SCARD_S_SUCCESS, 1, SCARD_PROTOCOL_T1},
      {"current protocol", kAttrCurrentProtocol, true, 1, SCARD_S_SUCCESS, 1, SCARD_PROTOCOL_T1},
      {"protocol, no room", kAttrCurrentProtocol, true, 0, SCARD_E_INSUFFICIENT_BUFFER, 1, 0xEE},
      {"ATR", kAttrAtr, true, 33, SCARD_S_SUCCESS, atrSize, 0x3B},
      {"ATR, 4-byte buffer", kAttrAtr, true, 4, SCARD_E_UNEXPECTED, atrSize, 0xEE},
      {"ATR size query", kAttrAtr, false, 0, SCARD_S_SUCCESS, atrSize, 0xEE},
      {"ATR size query, any length", kAttrAtr, false, SCARD_AUTOALLOCATE - 1, SCARD_S_SUCCESS, atrSize, 0xEE},
      {"other attribute", 0x00010100, true, 64, SCARD_E_UNEXPECTED, 64, 0xEE},
  };
  for (const Case& c : cases) {
    std::array<BYTE, 64> buffer;
    buffer.fill(0xEE);
    DWORD length = c.capacity;
    EXPECT_EQ(SCardGetAttrib(card, c.attribute, c.buffer ? buffer.data() : nullptr, &length), c.result) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
    EXPECT_EQ(buffer[0], c.first) << c.what;
    // After a successful write, the byte just past it must stay 0xEE; for failures and size
    // queries, position 0 is checked again.
    EXPECT_EQ(buffer[c.result == SCARD_S_SUCCESS && c.buffer ? c.length : 0], 0xEE) << c.what;
  }
  BYTE* block = nullptr;
  DWORD length = SCARD_AUTOALLOCATE;
  // The bridge allocates the block and fills it with the whole ATR, check byte included after the
  // 14 bytes compared here.
  ASSERT_EQ(SCardGetAttrib(card, kAttrAtr, reinterpret_cast<LPBYTE>(&block), &length), SCARD_S_SUCCESS);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Bytes(block, block + kAtrT1.size()), kAtrT1);
  SCardFreeMemory(context_, block);
  // Without a length pointer, the attribute call is refused.
  EXPECT_EQ(SCardGetAttrib(card, kAttrAtr, nullptr, nullptr), SCARD_E_INVALID_PARAMETER);
}

}  // namespace
}  // namespace bridge_tests
