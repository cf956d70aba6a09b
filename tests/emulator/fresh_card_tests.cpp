// A card is a card: its memory lasts through removal, insertion, power cycles
// and card-family switches; choosing a kind (the console's `card KIND`, the
// API's SelectCard) brings a fresh card. The image file keeps the start card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "emulator/at24c_card.h"
#include "emulator/card_image.h"
#include "emulator/console.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator_test {
namespace {

using emulator::CardKind;
namespace wire = orvex::wire;

// The status byte of a successful escape answer, which is the first byte of Call's result.
constexpr std::uint8_t kOk = static_cast<std::uint8_t>(wire::AnswerStatus::kOk);
constexpr std::uint8_t Code(wire::RequestCode code) { return static_cast<std::uint8_t>(code); }
// AT24C02: one address byte, device address 0x50 (wIndex = bytes << 8 | device).
constexpr std::uint16_t kAt24c02Bus = 0x0150;
// The AT24C02 memory address that every read and write in these tests uses.
constexpr std::uint16_t kAddress = 0x10;
// The family code passed to the card-mode switch for AT24C cards, the same value CardTypeOf gives
// for them.
constexpr std::uint8_t kCardTypeAt24c = 2;

class FreshCardTest : public EmulatorTest {
 protected:
  // The status byte of the escape request's answer, then its payload.
  Bytes Call(std::uint8_t code, std::uint16_t value, std::uint16_t index, std::uint16_t length, const Bytes& data = {}) {
    // Each call takes the next sequence number; seq_ is a uint8_t, so it wraps after 255.
    return Ask(Escape(++seq_, code, value, index, length, data)).data();
  }
  void WriteByte(std::uint8_t byte) {
    // The card must be powered before the family request; a failed power-on stops the test here.
    ASSERT_EQ(PowerOn(++seq_).status() & kFailed, 0);
    const Bytes answer = Call(Code(wire::RequestCode::kAt24cWrite), kAddress, kAt24c02Bus, 1, Bytes{byte});
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], kOk);
  }
  // The byte at kAddress as the host reads it; 0 when the read fails.
  std::uint8_t ReadByte() {
    // ReadByte returns a value, so it uses EXPECT rather than ASSERT, which works only in
    // functions returning void. A failed read therefore carries on and returns 0.
    EXPECT_EQ(PowerOn(++seq_).status() & kFailed, 0);
    const Bytes answer = Call(Code(wire::RequestCode::kAt24cRead), kAddress, kAt24c02Bus, 1);
    // The answer must be exactly the OK status followed by one data byte.
    EXPECT_EQ(answer, (Bytes{kOk, answer.size() == 2 ? answer[1] : std::uint8_t{0}}));
    return answer.size() == 2 ? answer[1] : 0;
  }
  void SwitchFamily(std::uint8_t cardType) {
    const Bytes answer = Call(Code(wire::RequestCode::kSwitchCardMode), cardType, 0, 0);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], kOk);
  }
  std::uint8_t seq_ = 0;
};

TEST_F(FreshCardTest, MemoryLastsUntilACardOfItsKindIsChosen) {
  emulator::Options options;
  options.card = CardKind::kAt24c02;
  Start(options);
  // A never-touched AT24C02 gives the state a fresh card of that kind has.
  const Bytes freshState = emulator::At24cCard(CardKind::kAt24c02).SaveState();
  ASSERT_EQ(reader_->CardState(CardKind::kAt24c02), freshState);
  WriteByte(0x5A);
  const Bytes written = reader_->CardState(CardKind::kAt24c02);
  // The write must change the saved state, or the later comparisons with freshState would prove
  // nothing.
  ASSERT_NE(written, freshState);

  reader_->RemoveCard();
  reader_->InsertCard();
  EXPECT_EQ(ReadByte(), 0x5A) << "removal and insertion keep the card";
  ASSERT_EQ(Ask(Request(kPowerOff, ++seq_)).status() & kFailed, 0);
  EXPECT_EQ(ReadByte(), 0x5A) << "a power cycle keeps the card";
  // Switching to the processor family and choosing a processor card leave the AT24C02's memory as
  // it was. Only choosing an AT24C02 replaces it.
  SwitchFamily(emulator::kCardTypeProcessor);
  reader_->SelectCard(CardKind::kProcessorT1);
  SwitchFamily(kCardTypeAt24c);
  EXPECT_EQ(ReadByte(), 0x5A) << "family switches and another family's choice keep the card";
  EXPECT_EQ(reader_->CardState(CardKind::kAt24c02), written);

  reader_->SelectCard(CardKind::kAt24c02);
  EXPECT_EQ(reader_->CardState(CardKind::kAt24c02), freshState) << "the API's choice brings a fresh card";
  // A fresh card's memory reads 0xFF at kAddress.
  EXPECT_EQ(ReadByte(), 0xFF);
  // Writing again makes the state differ from freshState, so the console's choice has a change to
  // undo.
  WriteByte(0x33);
  EXPECT_EQ(emulator::RunConsoleCommand(*reader_, "card at24c02").text, "ok");
  EXPECT_EQ(reader_->CardState(CardKind::kAt24c02), freshState) << "so does the console's";
  EXPECT_EQ(ReadByte(), 0xFF);
}

TEST_F(FreshCardTest, ANewSle4442HasThePinLastSet) {
  emulator::Options options;
  options.card = CardKind::kSle4442;
  options.sle4442Pin = {0x01, 0x02, 0x03};
  Start(options);
  // The start card already carries the PIN from options.sle4442Pin.
  const Bytes started = reader_->CardState(CardKind::kSle4442);
  reader_->SelectCard(CardKind::kSle4442);
  EXPECT_EQ(reader_->CardState(CardKind::kSle4442), started) << "the --sle4442-pin PIN";
  reader_->SetSle4442Pin({0x0A, 0x0B, 0x0C});
  const Bytes repinned = reader_->CardState(CardKind::kSle4442);
  reader_->SelectCard(CardKind::kSle4442);
  EXPECT_EQ(reader_->CardState(CardKind::kSle4442), repinned);
  // The last three bytes of the SLE4442 state hold the PIN.
  EXPECT_EQ(Bytes(repinned.end() - 3, repinned.end()), (Bytes{0x0A, 0x0B, 0x0C}));
}

TEST_F(FreshCardTest, TheImageKeepsTheCardTheProgramStartedWith) {
  // The process id keeps this folder apart from those of other runs.
  const auto folder = std::filesystem::temp_directory_path() / ("quillon-fresh-card-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string image = (folder / "card.img").string();
  // Reads the image file as it stands and decodes it into an AT24C02 state for comparison.
  auto fileState = [&] {
    std::ifstream file(image, std::ios::binary);
    return emulator::DecodeCardImage(CardKind::kAt24c02, Bytes(std::istreambuf_iterator<char>(file), {}));
  };
  emulator::Options options;
  options.card = CardKind::kAt24c02;
  options.imageFile = image;
  Start(options);
  WriteByte(0x5A);
  const Bytes kept = reader_->CardState(CardKind::kAt24c02);
  // The image is saved as soon as the write changes the card.
  EXPECT_EQ(fileState(), kept) << "saved after the change";

  EXPECT_EQ(emulator::RunConsoleCommand(*reader_, "card at24c02").text, "ok");
  WriteByte(0x33);
  EXPECT_NE(reader_->CardState(CardKind::kAt24c02), kept);
  // The image is left as it was and still holds the card the program started with.
  EXPECT_EQ(fileState(), kept) << "a fresh card is not the image's card";
  // TearDown runs here so the first reader and client end before a second Start with the same
  // options.
  TearDown();

  // The next run starts from the image: the card first written.
  client_.reset();
  // Both are reset so the next Start builds a new reader and client from the image.
  reader_.reset();
  Start(options);
  EXPECT_EQ(reader_->CardState(CardKind::kAt24c02), kept);
  // The image gives back the first written byte, 0x5A, not the fresh card's 0x33.
  EXPECT_EQ(ReadByte(), 0x5A);
  TearDown();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace emulator_test
