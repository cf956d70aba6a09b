// The SLE4432/42 and AT24C calls over the serial bridge to the emulated
// cards: the escape requests each call sends, and their answers.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "cardlib/card_library.h"
#include "wire/orvex_requests.h"
#include "tests/orvexemv/card_library_over_bridge.h"

namespace {

namespace wire = orvex::wire;
using Bytes = std::vector<std::uint8_t>;

// The library results expected when the emulated reader answers with the card-refused or
// wrong-mode status.
constexpr OrvexStatus kCardRefused = testsupport::Refused(wire::AnswerStatus::kCardRefused);
constexpr OrvexStatus kWrongMode = testsupport::Refused(wire::AnswerStatus::kWrongMode);

// Starts the emulated reader and marks where its traffic begins, so each test checks only the
// escapes its own calls sent.
class MemoryRequestsOverBridge : public testsupport::CardLibraryOverBridge {
 protected:
  // The reader with `card`, switched to its family `cardType`, not reset.
  bool Start(emulator::CardKind card, std::uint8_t cardType) {
    if (!StartReader(ReaderStart(card).InFamily(cardType).WithoutColdReset())) return false;
    // Taken after StartReader, so Escapes() leaves out the frames sent while the reader was being
    // started.
    first_ = Frames();
    return true;
  }

  // The escape data of the requests since Start(), oldest first.
  std::vector<Bytes> Escapes() const { return EscapesSince(first_); }

  // The frame count read by Start(); Escapes() reports only the requests after it.
  std::uint64_t first_ = 0;
};

TEST_F(MemoryRequestsOverBridge, Sle4442RequestsAndAnswers) {
  if (!Start(emulator::CardKind::kSle4442, 4)) return;
  const SCARDHANDLE card = reader_->Card();
  const std::array<std::uint8_t, 3> pin = {0xA7, 0x3C, 0x5E};
  // Verify takes exactly three PIN bytes, which its escape carries after the eight-byte header
  // with length 3.
  ASSERT_EQ(lib_.SLE4442Cmd_Verify(card, 0, 3, pin.data()), kOrvexOk);
  ASSERT_EQ(lib_.SLE4442Cmd_UpdateMainMemory(card, 0, 0x40, 0x5A), kOrvexOk);
  std::array<std::uint8_t, 256> buffer{};
  std::uint32_t count = 0;
  // Reads two bytes from 0x3F: the unwritten 0x3F gives 0xFF and 0x40 gives the 0x5A just written.
  ASSERT_EQ(lib_.SLE4442Cmd_ReadMainMemory(card, 0, 0x3F, 2, buffer.data(), &count), kOrvexOk);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2), (Bytes{0xFF, 0x5A}));
  // From address 0 a count of 0xFF passes, since it stays within 0xFF; from 0x10 the same count is
  // refused before sending.
  ASSERT_EQ(lib_.SLE4442Cmd_ReadMainMemory(card, 0, 0, 0xFF, buffer.data(), &count), kOrvexOk);
  EXPECT_EQ(count, 255u);
  EXPECT_EQ(lib_.SLE4442Cmd_CompareVerificationData(card, 0, 1, 0xA7), kCardRefused) << "no verification begun";
  // Each escape is eight header bytes then data: a fixed first byte, the request code, then value,
  // index and length as low-byte-first 16-bit fields; the update, for one, puts address 0x40 in
  // value and the byte 0x5A in index.
  EXPECT_EQ(Escapes(), (std::vector<Bytes>{
                           {0x40, 0xB7, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0xA7, 0x3C, 0x5E},
                           {0x40, 0xB1, 0x40, 0x00, 0x5A, 0x00, 0x00, 0x00},
                           {0x40, 0xB0, 0x3F, 0x00, 0x00, 0x00, 0x02, 0x00},
                           {0x40, 0xB0, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00},
                           {0x40, 0xB6, 0x01, 0x00, 0xA7, 0x00, 0x00, 0x00},
                       }));
  // The reader in another card family refuses the family's requests.
  ASSERT_EQ(lib_.Orvex_SwitchCardMode(card, 0, 2), kOrvexOk);
  // After the switch to family 2 the reader answers the SLE4442 read with wrong-mode, and the call
  // leaves count at zero.
  EXPECT_EQ(lib_.SLE4442Cmd_ReadMainMemory(card, 0, 0, 1, buffer.data(), &count), kWrongMode);
  EXPECT_EQ(count, 0u);
}

// Writes are cut at page boundaries of the size the caller gives, and a read longer than one
// request is finished by further requests that send no address.
TEST_F(MemoryRequestsOverBridge, At24cWritesGoPageByPageAndLongReadsReadOn) {
  if (!Start(emulator::CardKind::kAt24c02, 2)) return;
  const SCARDHANDLE card = reader_->Card();
  std::array<std::uint8_t, 300> data{};
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  // Device 0x50, start 0x06, page size 8, count 4: the boundary at 0x08 splits this into two
  // 2-byte writes, the first two escapes.
  ASSERT_EQ(lib_.AT24CxxCmd_Write(card, 0, 0x50, 0x06, 8, 4, data.data()), kOrvexOk);
  std::array<std::uint8_t, 300> buffer{};
  std::uint32_t count = 0;
  // 300 bytes from 0x04: the first escape asks for 256 (length 0x0100) with one address byte; the
  // second asks for the other 44 (0x2C) with address count 0 in the index's high byte, so the chip
  // reads on from where it stopped.
  ASSERT_EQ(lib_.AT24CxxCmd_Read(card, 0, 0x50, 0x04, 300, buffer.data(), &count), kOrvexOk);
  EXPECT_EQ(count, 300u);
  // The read covers addresses 4 to 11: only 6 to 9 hold the written bytes 0 to 3, and the rest
  // read 0xFF.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), (Bytes{0xFF, 0xFF, 0, 1, 2, 3, 0xFF, 0xFF}));
  // The chip wrapped at its end: byte 256 of the read is address 4 again.
  EXPECT_EQ(Bytes(buffer.begin() + 256, buffer.begin() + 260), (Bytes{0xFF, 0xFF, 0, 1}));
  EXPECT_EQ(Escapes(), (std::vector<Bytes>{
                           {0x40, 0xB8, 0x06, 0x00, 0x50, 0x01, 0x02, 0x00, 0, 1},
                           {0x40, 0xB8, 0x08, 0x00, 0x50, 0x01, 0x02, 0x00, 2, 3},
                           {0x40, 0xB9, 0x04, 0x00, 0x50, 0x01, 0x00, 0x01},
                           {0x40, 0xB9, 0x00, 0x00, 0x50, 0x00, 0x2C, 0x00},
                       }));
}

}  // namespace
