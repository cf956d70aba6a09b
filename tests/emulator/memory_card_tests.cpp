// The emulated SLE4442/SLE4432 and AT24C cards: the chips' rules as tables,
// their family requests, card image files and the SLE4442 PIN setting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "emulator/at24c_card.h"
#include "emulator/card_catalog.h"
#include "emulator/card_image.h"
#include "emulator/console.h"
#include "emulator/reader_emulator.h"
#include "emulator/sle4442_card.h"
#include "wire/orvex_requests.h"

namespace emulator_test {
namespace {

using emulator::At24cCard;
using emulator::CardKind;
using emulator::Sle4442Card;
using Bytes = std::vector<std::uint8_t>;
namespace wire = orvex::wire;

// Status bytes of family answers as the cards' HandleFamilyRequest returns them.
constexpr std::uint8_t kOk = static_cast<std::uint8_t>(wire::AnswerStatus::kOk);
constexpr std::uint8_t kRefused = static_cast<std::uint8_t>(wire::AnswerStatus::kCardRefused);
constexpr std::uint8_t kBadParameter = static_cast<std::uint8_t>(wire::AnswerStatus::kBadParameter);
constexpr std::uint8_t kBadRequest = static_cast<std::uint8_t>(wire::AnswerStatus::kBadRequest);
// The PIN a new SLE4442 carries: Verify succeeds with it on a fresh card.
const Bytes kPin = {0xA7, 0x3C, 0x5E};

// ---- SLE4442 / SLE4432 -----------------------------------------------------

TEST(Sle4442Card, NewCardLayoutAndHiddenPin) {
  Sle4442Card card(CardKind::kSle4442);
  // A new card's first four main bytes; the ATR repeats them after 0x3B 0x04.
  EXPECT_EQ(card.ReadMain(0, 5), (Bytes{0xA2, 0x13, 0x10, 0x91, 0xFF}));
  EXPECT_EQ(card.ReadProtection(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  // Error counter 0x07, and a PIN that reads as zeros until verification succeeds.
  EXPECT_EQ(card.ReadSecurity(), (Bytes{0x07, 0x00, 0x00, 0x00}));
  EXPECT_FALSE(card.WritesOpen());
  ASSERT_TRUE(card.Verify(kPin));
  // After verification the security memory shows the real PIN.
  EXPECT_EQ(card.ReadSecurity(), (Bytes{0x07, 0xA7, 0x3C, 0x5E}));
  EXPECT_EQ(Bytes(card.Atr().begin(), card.Atr().end()), (Bytes{0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91}));
}

TEST(Sle4442Card, EveryWriteIsRefusedAndChangesNothingWhileLocked) {
  struct Case {
    const char* name;
    std::function<bool(Sle4442Card&)> write;
  };
  // Even writing a byte with the value it already holds is refused. So is protecting byte 4 with
  // its real contents 0xFF, comparing without a cleared attempt bit, and setting counter bits
  // back.
  const std::vector<Case> cases = {
      {"update main", [](Sle4442Card& c) { return c.UpdateMain(0x40, 0x12); }},
      {"update main, same byte", [](Sle4442Card& c) { return c.UpdateMain(0x40, 0xFF); }},
      {"protect with the right contents", [](Sle4442Card& c) { return c.WriteProtection(4, 0xFF); }},
      {"update a PIN byte", [](Sle4442Card& c) { return c.UpdateSecurity(1, 0x00); }},
      {"compare without a cleared counter bit", [](Sle4442Card& c) { return c.CompareVerificationData(1, 0xA7); }},
      {"set counter bits back", [](Sle4442Card& c) { return c.UpdateSecurity(0, 0x07); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new locked card, so no case depends on another's changes.
    Sle4442Card card(CardKind::kSle4442);
    const Bytes before = card.SaveState();
    EXPECT_FALSE(c.write(card));
    // A refused write must leave the whole saved state unchanged.
    EXPECT_EQ(card.SaveState(), before);
  }
}

TEST(Sle4442Card, VerificationCountsAttemptsAndLocksAtZero) {
  struct Step {
    Bytes pin;
    bool opens;
    std::uint8_t counterAfter;
  };
  // Each wrong attempt clears one counter bit: 0x07, 0x06, 0x04, then 0x00. A PIN matching in only
  // two bytes still counts as wrong. A right PIN while attempts remain sets the counter back to
  // 0x07. Once it is 0x00, even the right PIN fails.
  const std::vector<Step> steps = {
      {{0x11, 0x22, 0x33}, false, 0x06},
      {{0xA7, 0x3C, 0x00}, false, 0x04},
      {kPin, true, 0x07},
      {{0x11, 0x22, 0x33}, false, 0x06},
      {{0x11, 0x22, 0x33}, false, 0x04},
      {{0x11, 0x22, 0x33}, false, 0x00},
      {kPin, false, 0x00},
  };
  Sle4442Card card(CardKind::kSle4442);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    // Reset closes writes before each attempt, so WritesOpen reflects only this step's
    // verification.
    card.Reset();
    EXPECT_EQ(card.Verify(steps[i].pin), steps[i].opens);
    EXPECT_EQ(card.WritesOpen(), steps[i].opens);
    EXPECT_EQ(card.ErrorCounter(), steps[i].counterAfter);
  }
  // Locked for ever: reads work, writes do not.
  EXPECT_EQ(card.ReadMain(0, 2), (Bytes{0xA2, 0x13}));
  // Both main and security writes stay refused.
  EXPECT_FALSE(card.UpdateMain(0x40, 0x01));
  EXPECT_FALSE(card.UpdateSecurity(0, 0x00));
}

TEST(Sle4442Card, TheChipsOwnVerificationStepsAndPowerOnCloseAgain) {
  Sle4442Card card(CardKind::kSle4442);
  // Clearing a counter bit is allowed while locked; going from 0x07 to 0x03 spends one attempt.
  ASSERT_TRUE(card.UpdateSecurity(0, 0x03));  // clear one attempt bit
  // The three PIN bytes are compared one at a time at security addresses 1 to 3.
  EXPECT_TRUE(card.CompareVerificationData(1, 0xA7));
  EXPECT_TRUE(card.CompareVerificationData(2, 0x3C));
  EXPECT_FALSE(card.UpdateSecurity(0, 0x07)) << "only two of three bytes compared";
  EXPECT_TRUE(card.CompareVerificationData(3, 0x5E));
  // With all three bytes matched, restoring the counter to 0x07 succeeds and opens writes.
  ASSERT_TRUE(card.UpdateSecurity(0, 0x07));
  EXPECT_TRUE(card.WritesOpen());
  EXPECT_TRUE(card.UpdateMain(0x40, 0x12));
  // A reset closes writes again but keeps the main byte already written.
  card.Reset();
  EXPECT_FALSE(card.WritesOpen());
  EXPECT_FALSE(card.UpdateMain(0x40, 0x34));
  EXPECT_EQ(card.ReadMain(0x40, 1), Bytes{0x12});
}

TEST(Sle4442Card, ProtectionBitsNeedTheBytesContentsAndHoldForEver) {
  Sle4442Card card(CardKind::kSle4442);
  // Protection writes need an open card, so the PIN is verified first.
  ASSERT_TRUE(card.Verify(kPin));
  struct Case {
    std::size_t address;
    std::uint8_t data;
    bool ok;
    Bytes protectionAfter;
  };
  // Address n clears bit n % 8 of protection byte n / 8. Address 9 is byte 1 bit 1, giving 0xFD,
  // and address 31 is byte 3 bit 7, giving 0x7F. The data must equal the main byte's contents, so
  // writing 0x00 at address 0, which holds 0xA2, is refused. Only addresses 0 to 31 can be
  // protected.
  const std::vector<Case> cases = {
      {0, 0x00, false, {0xFF, 0xFF, 0xFF, 0xFF}},   // contents A2
      {0, 0xA2, true, {0xFE, 0xFF, 0xFF, 0xFF}},    // byte 0 bit 0
      {9, 0xFF, true, {0xFE, 0xFD, 0xFF, 0xFF}},    // byte 1 bit 1
      {31, 0xFF, true, {0xFE, 0xFD, 0xFF, 0x7F}},   // byte 3 bit 7
      {32, 0xFF, false, {0xFE, 0xFD, 0xFF, 0x7F}},  // beyond the protected area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(card.WriteProtection(c.address, c.data), c.ok);
    EXPECT_EQ(card.ReadProtection(), c.protectionAfter);
  }
  // Address 9 is now protected, so even an open card cannot change it.
  EXPECT_FALSE(card.UpdateMain(9, 0x00));
  EXPECT_EQ(card.ReadMain(9, 1), Bytes{0xFF});
  // Address 32 lies outside the protected area and stays writable.
  EXPECT_TRUE(card.UpdateMain(32, 0x00));
}

TEST(Sle4442Card, Sle4432HasNoSecurityMemoryAndAlwaysWrites) {
  // The SLE4432 kind needs no PIN; writes are open from the start.
  Sle4442Card card(CardKind::kSle4432);
  EXPECT_TRUE(card.WritesOpen());
  EXPECT_TRUE(card.UpdateMain(0x40, 0x12));
  // Verify fails on this kind even with the PIN a new SLE4442 accepts.
  EXPECT_FALSE(card.Verify(kPin));
  const emulator::FamilyAnswer answer =
      card.HandleFamilyRequest({static_cast<std::uint8_t>(wire::RequestCode::kSle4442ReadSecurityMemory), 0, 0, 4, {}});
  // Reading security memory is refused on this kind.
  EXPECT_EQ(answer.status, kRefused);
}

TEST(Sle4442Card, FamilyRequestsAndTheirLimits) {
  struct Case {
    const char* name;
    wire::RequestCode code;
    std::uint16_t value, index, length;
    Bytes data;
    std::uint8_t status;
    Bytes payload;
  };
  using RC = wire::RequestCode;
  // For reads, value is the address and length the count; the 256-byte main memory takes 255,1 but
  // not 255,2. For updates, value is the address and index the data byte, so 0x112 does not fit.
  // Security addresses run from 0 to 3, and Verify needs exactly three data bytes.
  const std::vector<Case> cases = {
      {"read main", RC::kSle4442ReadMainMemory, 2, 0, 2, {}, kOk, {0x10, 0x91}},
      {"read main to the end", RC::kSle4442ReadMainMemory, 255, 0, 1, {}, kOk, {0xFF}},
      {"read main past the end", RC::kSle4442ReadMainMemory, 255, 0, 2, {}, kBadParameter, {}},
      {"read protection", RC::kSle4442ReadProtectionMemory, 0, 0, 4, {}, kOk, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"read protection, 5 bytes", RC::kSle4442ReadProtectionMemory, 0, 0, 5, {}, kBadParameter, {}},
      {"read security, 2 bytes", RC::kSle4442ReadSecurityMemory, 0, 0, 2, {}, kOk, {0x07, 0x00}},
      {"update while locked", RC::kSle4442UpdateMainMemory, 0x40, 0x12, 0, {}, kRefused, {}},
      {"update, data beyond 8 bits", RC::kSle4442UpdateMainMemory, 0x40, 0x112, 0, {}, kBadParameter, {}},
      {"security address 4", RC::kSle4442UpdateSecurityMemory, 4, 0, 0, {}, kBadParameter, {}},
      {"verify, wrong PIN", RC::kSle4442Verify, 0, 0, 3, {1, 2, 3}, kRefused, {}},
      {"verify, two bytes", RC::kSle4442Verify, 0, 0, 2, {1, 2}, kBadRequest, {}},
      {"verify, right PIN", RC::kSle4442Verify, 0, 0, 3, kPin, kOk, {}},
      {"data on a read", RC::kSle4442ReadMainMemory, 0, 0, 1, {1}, kBadRequest, {}},
  };
  // One card serves all cases in order. The update is refused because it comes before the right
  // PIN. The wrong PIN spends an attempt, and the right PIN then sets the counter back.
  Sle4442Card card(CardKind::kSle4442);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const emulator::FamilyAnswer answer =
        card.HandleFamilyRequest({static_cast<std::uint8_t>(c.code), c.value, c.index, c.length, c.data});
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.payload, c.payload);
  }
}

// ---- AT24C -------------------------------------------------------------------

TEST(At24cCard, EachChipHasItsSizePageAndAddressing) {
  struct Case {
    CardKind kind;
    const char* name;
    std::size_t size, page, addressBytes;
    std::uint8_t lastDevice;  // highest device address it answers
  };
  // For one-address-byte chips above 256 bytes, the low bits of the device address pick the
  // 256-byte block: 512 bytes answer 0x50 and 0x51, 2048 bytes answer 0x50 to 0x57. Chips with two
  // address bytes answer only 0x50.
  const std::vector<Case> cases = {
      {CardKind::kAt24c01, "at24c01", 128, 8, 1, 0x50},      {CardKind::kAt24c02, "at24c02", 256, 8, 1, 0x50},
      {CardKind::kAt24c04, "at24c04", 512, 16, 1, 0x51},     {CardKind::kAt24c08, "at24c08", 1024, 16, 1, 0x53},
      {CardKind::kAt24c16, "at24c16", 2048, 16, 1, 0x57},    {CardKind::kAt24c32, "at24c32", 4096, 32, 2, 0x50},
      {CardKind::kAt24c64, "at24c64", 8192, 32, 2, 0x50},    {CardKind::kAt24c128, "at24c128", 16384, 64, 2, 0x50},
      {CardKind::kAt24c256, "at24c256", 32768, 64, 2, 0x50}, {CardKind::kAt24c512, "at24c512", 65536, 128, 2, 0x50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emulator::CardKindFromName(c.name), c.kind);
    EXPECT_EQ(emulator::CardTypeOf(c.kind), 2);
    At24cCard card(c.kind);
    EXPECT_EQ(card.Memory().size(), c.size);
    EXPECT_EQ(card.Geometry().pageSize, c.page);
    EXPECT_EQ(card.Geometry().addressBytes, c.addressBytes);
    std::vector<std::uint8_t> out;
    const Bytes address(c.addressBytes, 0);
    // The last device address answers; the next one up and 0x4F, below the range, do not.
    EXPECT_TRUE(card.Read(c.lastDevice, address, 1, out));
    EXPECT_FALSE(card.Read(static_cast<std::uint8_t>(c.lastDevice + 1), address, 1, out));
    EXPECT_FALSE(card.Read(0x4F, address, 1, out));
  }
  // The default card of family 2 is the AT24C02.
  EXPECT_EQ(emulator::DefaultCardOfFamily(2), CardKind::kAt24c02);
}

TEST(At24cCard, WritesWrapInsideThePageAndReadsAtTheEndOfMemory) {
  struct Case {
    const char* name;
    CardKind kind;
    std::uint8_t device;
    Bytes busBytes;  // address bytes, then data
    std::size_t checkAt;
    Bytes expected;
  };
  // On an AT24C16, device 0x53 selects block 3, so address 0x10 lands at 0x310. On an 8-byte page,
  // writing from 6 puts 1 and 2 at 6 and 7, then 3 and 4 wrap to 0 and 1. 0x1FFE on a 32-byte page
  // wraps its third byte to 0x1FE0. 0x85 on a 128-byte chip lands at 0x05.
  const std::vector<Case> cases = {
      {"one address byte", CardKind::kAt24c02, 0x50, {0x10, 1, 2}, 0x10, {1, 2}},
      {"block bits in the device address", CardKind::kAt24c16, 0x53, {0x10, 1}, 0x310, {1}},
      {"wrap inside an 8-byte page",
       CardKind::kAt24c02,
       0x50,
       {0x06, 1, 2, 3, 4},
       0x00,
       {3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}},
      {"two address bytes", CardKind::kAt24c64, 0x50, {0x1F, 0xFE, 1, 2, 3}, 0x1FE0, {3}},
      {"one byte sent to a two-byte chip: data completes the address",
       CardKind::kAt24c64,
       0x50,
       {0x02, 0x30, 0xEE},
       0x0230,
       {0xEE}},
      {"two bytes sent to a one-byte chip: the second is data",
       CardKind::kAt24c02,
       0x50,
       {0x00, 0x40, 0xEE},
       0x00,
       {0x40, 0xEE}},
      {"address beyond a 24C01 wraps", CardKind::kAt24c01, 0x50, {0x85, 9}, 0x05, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At24cCard card(c.kind);
    // The first addressBytes bytes form the address and the rest is data, whatever the test
    // intended.
    ASSERT_TRUE(card.Write(c.device, c.busBytes));
    const auto memory = card.Memory();
    // Compares memory from checkAt for as many bytes as expected.
    EXPECT_EQ(Bytes(memory.begin() + static_cast<std::ptrdiff_t>(c.checkAt),
                    memory.begin() + static_cast<std::ptrdiff_t>(c.checkAt + c.expected.size())),
              c.expected);
  }

  At24cCard card(CardKind::kAt24c02);
  ASSERT_TRUE(card.Write(0x50, Bytes{0x00, 0xAA}));
  std::vector<std::uint8_t> out;
  // Reading three bytes from 0xFE on a 256-byte chip gives 0xFE, 0xFF, then wraps to 0x00, which
  // holds 0xAA.
  ASSERT_TRUE(card.Read(0x50, Bytes{0xFE}, 3, out));
  EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0xAA})) << "a sequential read wraps at the end of memory";
  // An empty address reads from where the last read stopped, 0x01 here.
  ASSERT_TRUE(card.Read(0x50, {}, 1, out));
  EXPECT_EQ(out, Bytes{0xFF}) << "a current-address read goes on from the counter";
}

TEST(At24cCard, FamilyRequestsCarryTheBusTransaction) {
  using RC = wire::RequestCode;
  At24cCard card(CardKind::kAt24c64);
  const Bytes data = {1, 2, 3};
  // wValue: two address bytes 0x0100; wIndex: device 0x50, two address bytes.
  auto answer = card.HandleFamilyRequest({static_cast<std::uint8_t>(RC::kAt24cWrite), 0x0100, 0x0250, 3, data});
  EXPECT_EQ(answer.status, kOk);
  answer = card.HandleFamilyRequest({static_cast<std::uint8_t>(RC::kAt24cRead), 0x0100, 0x0250, 3, {}});
  EXPECT_EQ(answer.status, kOk);
  EXPECT_EQ(answer.payload, data);
  // wIndex 0x0351 asks for three address bytes. It is a bad parameter, reported ahead of the
  // unanswered device 0x51.
  answer = card.HandleFamilyRequest({static_cast<std::uint8_t>(RC::kAt24cRead), 0x0100, 0x0351, 1, {}});
  EXPECT_EQ(answer.status, kBadParameter);
  // The address count is right, but an AT24C64 does not answer device 0x51, so the request is
  // refused.
  answer = card.HandleFamilyRequest({static_cast<std::uint8_t>(RC::kAt24cRead), 0x0100, 0x0251, 1, {}});
  EXPECT_EQ(answer.status, kRefused);
  // A length of 4 with only 3 data bytes is a malformed request.
  answer = card.HandleFamilyRequest({static_cast<std::uint8_t>(RC::kAt24cWrite), 0x0100, 0x0250, 4, data});
  EXPECT_EQ(answer.status, kBadRequest);
  // A 257-byte read exceeds what one request may ask for.
  answer = card.HandleFamilyRequest({static_cast<std::uint8_t>(RC::kAt24cRead), 0, 0x0250, 257, {}});
  EXPECT_EQ(answer.status, kBadParameter);
}

// ---- card images and the PIN ---------------------------------------------------

class CardImageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the process id and test name, so each test gets its own folder.
    folder_ =
        std::filesystem::temp_directory_path() / ("quillon-image-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "card.img").string();
  }
  // Removes the image folder after every test.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  Bytes FileBytes() const {
    std::ifstream file(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
  }

  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(CardImageFile, ImagesRoundTripAndRefuseAnotherKind) {
  Sle4442Card card(CardKind::kSle4442);
  ASSERT_TRUE(card.Verify(kPin));
  ASSERT_TRUE(card.UpdateMain(0x40, 0x12));
  ASSERT_TRUE(emulator::SaveCardImage(path_, card));
  // Saving leaves no temporary file behind.
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  const std::string header = "quillon-card-image sle4442\n";
  const Bytes bytes = FileBytes();
  // A text header followed by the SLE4442 state: 256 main, 4 protection and 4 security bytes make
  // 264.
  ASSERT_EQ(bytes.size(), header.size() + 264);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));

  Sle4442Card copy(CardKind::kSle4442);
  EXPECT_EQ(emulator::LoadCardImage(path_, copy), emulator::ImageLoad::kLoaded);
  EXPECT_EQ(copy.ReadMain(0x40, 1), Bytes{0x12});
  EXPECT_FALSE(copy.WritesOpen()) << "a loaded card starts closed";

  Sle4442Card other(CardKind::kSle4432);
  const Bytes before = other.SaveState();
  // A different card kind refuses the image and keeps its own state.
  EXPECT_EQ(emulator::LoadCardImage(path_, other), emulator::ImageLoad::kBadFile);
  EXPECT_EQ(other.SaveState(), before);
  At24cCard eeprom(CardKind::kAt24c02);
  EXPECT_EQ(emulator::LoadCardImage(path_, eeprom), emulator::ImageLoad::kBadFile);
  // A missing file is reported apart from a bad one.
  EXPECT_EQ(emulator::LoadCardImage((folder_ / "none.img").string(), eeprom), emulator::ImageLoad::kNoFile);

  // A state of the wrong size under the right name is refused too.
  const Bytes truncated(bytes.begin(), bytes.end() - 1);
  // Rewrites the image with its last byte dropped.
  std::ofstream(path_, std::ios::binary)
      .write(reinterpret_cast<const char*>(truncated.data()), static_cast<std::streamsize>(truncated.size()));
  EXPECT_EQ(emulator::LoadCardImage(path_, copy), emulator::ImageLoad::kBadFile);
}

TEST_F(CardImageFile, TheEmulatorLoadsAtStartAndSavesAfterEveryChange) {
  emulator::Options options;
  options.card = CardKind::kSle4442;
  options.imageFile = path_;
  // The PIN option sets the start card's PIN.
  options.sle4442Pin = {0x01, 0x02, 0x03};
  {
    // The block scope ends this reader before the next run starts.
    auto reader = emulator::ReaderEmulator::Start(options);
    ASSERT_NE(reader, nullptr);
    // The image is written at start, before any change.
    ASSERT_TRUE(std::filesystem::exists(path_)) << "written at start";
    Bytes state = reader->CardState(CardKind::kSle4442);
    // The last four state bytes are the counter 0x07 and the PIN.
    EXPECT_EQ(Bytes(state.end() - 4, state.end()), (Bytes{0x07, 0x01, 0x02, 0x03}));
    reader->SetSle4442Pin({0x0A, 0x0B, 0x0C});
    // Changing the PIN saves the image at once.
    EXPECT_EQ(emulator::DecodeCardImage(CardKind::kSle4442, FileBytes()), reader->CardState(CardKind::kSle4442));
  }
  // The next run starts from the image; the PIN option gives way to it.
  auto reader = emulator::ReaderEmulator::Start(options);
  ASSERT_NE(reader, nullptr);
  const Bytes state = reader->CardState(CardKind::kSle4442);
  // The PIN comes from the image, not from the option's 01 02 03.
  EXPECT_EQ(Bytes(state.end() - 4, state.end()), (Bytes{0x07, 0x0A, 0x0B, 0x0C}));
  reader.reset();

  // A card that keeps nothing starts again from its (empty) image.
  const std::string processorImage = (folder_ / "t1.img").string();
  emulator::Options processor;
  processor.imageFile = processorImage;
  ASSERT_NE(emulator::ReaderEmulator::Start(processor), nullptr);
  // A second start with the same image also succeeds.
  EXPECT_NE(emulator::ReaderEmulator::Start(processor), nullptr);

  options.card = CardKind::kAt24c02;
  int error = 0;
  // Start returns nullptr and sets EINVAL when the image's kind differs from the chosen card.
  EXPECT_EQ(emulator::ReaderEmulator::Start(options, &error), nullptr) << "an image of another kind";
  EXPECT_EQ(error, EINVAL);
}

TEST(Sle4442Pin, ConsoleCommandAndParsing) {
  // Exactly six hex digits, in either case.
  EXPECT_EQ(emulator::ParseSle4442Pin("A73c5E"), (std::array<std::uint8_t, 3>{0xA7, 0x3C, 0x5E}));
  // An empty string, five or seven digits, a space, a non-hex letter and a sign are all refused.
  for (const char* bad : {"", "A73C5", "A73C5E0", "A7 3C5", "G73C5E", "+73C5E"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(emulator::ParseSle4442Pin(bad).has_value());
  }
  emulator::Options options;
  options.card = CardKind::kSle4442;
  auto reader = emulator::ReaderEmulator::Start(options);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(emulator::RunConsoleCommand(*reader, "sle4442-pin 112233").text, "ok");
  // A short PIN gives an answer starting with "error:".
  EXPECT_EQ(emulator::RunConsoleCommand(*reader, "sle4442-pin 1122").text.rfind("error:", 0), 0u);
  EXPECT_EQ(emulator::RunConsoleCommand(*reader, "card at24c512").text, "ok");
  const Bytes state = reader->CardState(CardKind::kSle4442);
  // Choosing another kind leaves the SLE4442 state holding the PIN set from the console.
  EXPECT_EQ(Bytes(state.end() - 3, state.end()), (Bytes{0x11, 0x22, 0x33}));
}

}  // namespace
}  // namespace emulator_test
