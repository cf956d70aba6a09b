// AT88SC1608 card rules: zones, access registers, passwords and their
// attempt counters, the secure code, authentication.
#include <gtest/gtest.h>

#include <vector>

#include "emulator/at88sc1608_card.h"
#include "emulator/card_catalog.h"

namespace {

using emulator::CardKind;
using emulator::FamilyAnswer;
using emulator::FamilyRequest;
using emulator::at88sc1608::At88sc1608Card;
namespace chip = emulator::at88sc1608;
using orvex::wire::AnswerStatus;
using orvex::wire::RequestCode;
using Bytes = std::vector<std::uint8_t>;

// Drives an emulated card through its family request entry point with raw command bytes and checks
// each answer's status and payload. Every command is built as opcode, address or selector, count,
// then data. Cmd wraps it in a family request that says how much answer room the host has, and
// Status and Read unpack the result. The tests cover a fresh card, the configuration zone behind
// the secure code, zone passwords and their attempt counters, the authentication exchange,
// malformed commands, and saving and loading state. Tests that change access or password registers
// under the secure code call Reset afterwards, so the new settings meet a session that holds no
// grant.
constexpr std::uint8_t kOk = static_cast<std::uint8_t>(AnswerStatus::kOk);
constexpr std::uint8_t kRefused = static_cast<std::uint8_t>(AnswerStatus::kCardRefused);
constexpr std::uint8_t kBadParameter = static_cast<std::uint8_t>(AnswerStatus::kBadParameter);
constexpr std::uint8_t kBadRequest = static_cast<std::uint8_t>(AnswerStatus::kBadRequest);
// Opcodes of the card's command set; each test command starts with one of them, and 0xB8, one past
// the last, is refused as a bad request.
constexpr std::uint8_t kWriteUser = 0xB0, kReadUser = 0xB1, kSetZone = 0xB2, kVerify = 0xB3, kWriteConfig = 0xB4,
                       kReadConfig = 0xB5, kInitAuth = 0xB6, kVerifyAuth = 0xB7;
// kVerify's second byte holds the password set number. Or-ing this flag in picks that set's read
// password, whose grant and attempt counter are separate from the write password's.
constexpr std::uint8_t kRead = 0x08;  // read password flag of kVerify

// wanted is the most answer bytes the host can take. The default of 256 leaves room for every read
// here; MalformedCommandsAndAnswerRoom lowers it to 4 to get a read larger than that refused.
FamilyAnswer Cmd(At88sc1608Card& card, Bytes command, std::uint16_t wanted = 256) {
  const FamilyRequest request{static_cast<std::uint8_t>(RequestCode::kAt88sc1608Command), 0, 0, wanted, command};
  return card.HandleFamilyRequest(request);
}
std::uint8_t Status(At88sc1608Card& card, Bytes command) {
  return Cmd(card, std::move(command)).status;
}
// The payload is returned even when the status check fails, so the caller's comparison still shows
// what came back.
Bytes Read(At88sc1608Card& card, std::uint8_t command, std::uint8_t address, std::uint8_t count) {
  const FamilyAnswer a = Cmd(card, {command, address, count});
  EXPECT_EQ(a.status, kOk) << std::hex << int{command} << " " << int{address};
  return a.payload;
}
Bytes WithData(Bytes header, const Bytes& data) {
  header.insert(header.end(), data.begin(), data.end());
  return header;
}
// Selector 7 of kVerify presents the secure code; these three bytes are accepted by a fresh card,
// and the configuration test shows a change to the last one refused.
std::uint8_t PresentSecureCode(At88sc1608Card& card) {
  return Status(card, {kVerify, 7, 0, 0x5A, 0x1C, 0xE3});
}

TEST(At88sc1608Card, CatalogueAtrAndAFreshCardAsTheIssuerGetsIt) {
  ASSERT_EQ(emulator::CardKindFromName("at88sc1608"), CardKind::kAt88sc1608);
  EXPECT_EQ(emulator::CardTypeOf(CardKind::kAt88sc1608), 5);
  EXPECT_EQ(emulator::DefaultCardOfFamily(5), CardKind::kAt88sc1608);
  At88sc1608Card card;
  EXPECT_EQ(Bytes(card.Atr().begin(), card.Atr().end()),
            (Bytes{0x3B, 0x08, 0x3B, 0xB2, 0x11, 0x00, 0x10, 0x80, 0x00, 0x01}));
  // The configuration zone starts with the eight ATR bytes that follow its first two.
  EXPECT_EQ(Read(card, kReadConfig, 0x00, 8), (Bytes{0x3B, 0xB2, 0x11, 0x00, 0x10, 0x80, 0x00, 0x01}));
  // The dialog's preset read: the identification number.
  EXPECT_EQ(Read(card, kReadConfig, 0x38, 5), (Bytes{0x31, 0x36, 0x30, 0x38, 0x00}));
  // Access registers free, password registers select their own set, counters fresh.
  EXPECT_EQ(Read(card, kReadConfig, 0x20, 4), (Bytes{0xFF, 0x00, 0xFF, 0x01}));
  // The authentication counter at 0x30 and set 0's write and read counters at 0x40 and 0x44 start
  // at 0xFF, with no wrong try recorded yet.
  EXPECT_EQ(Read(card, kReadConfig, 0x30, 1), (Bytes{0xFF}));
  EXPECT_EQ(Read(card, kReadConfig, 0x40, 1), (Bytes{0xFF}));
  EXPECT_EQ(Read(card, kReadConfig, 0x44, 1), (Bytes{0xFF}));
  // Every user zone readable and writable without a password.
  for (std::uint8_t zone = 0; zone < 8; ++zone) {
    // The zone selector takes zone 0 to 7 with a zero third byte; zone 8 is refused in the
    // password test.
    ASSERT_EQ(Status(card, {kSetZone, zone, 0}), kOk);
    // Two bytes at 0xFE and 0xFF, the last two of the 256-byte zone: the zone's own number and
    // 0xAA. This marks each zone so a later read shows which zone was selected.
    ASSERT_EQ(Status(card, {kWriteUser, 0xFE, 2, zone, 0xAA}), kOk);
  }
  ASSERT_EQ(Status(card, {kSetZone, 3, 0}), kOk);
  // Reading three bytes from 0xFD in zone 3 gives the untouched 0xFF, then the 3 and 0xAA written
  // above.
  EXPECT_EQ(Read(card, kReadUser, 0xFD, 3), (Bytes{0xFF, 3, 0xAA}));
  // UserByte reads the chip directly by zone and address, with no zone selection, so zone 7 shows
  // its own mark.
  EXPECT_EQ(card.Chip().UserByte(7, 0xFE), 7);
}

TEST(At88sc1608Card, ConfigurationZoneNeedsTheSecureCodeAndKeepsItsReadOnlyParts) {
  At88sc1608Card card;
  struct Step {
    Bytes command;
    std::uint8_t status;
  };
  // The steps run in order on one card: the refusals before the secure code and the successes
  // after it depend on this order.
  const Step steps[] = {
      {{kWriteConfig, 0x38, 2, 1, 2}, kRefused},        // no secure code
      {{kWriteConfig, 0x0A, 2, 0x12, 0x34}, kOk},       // the memory test zone is free
      {{kWriteConfig, 0x0B, 2, 0x12, 0x34}, kRefused},  // ... but only it
      {{kReadConfig, 0x18, 1}, kRefused},               // the secret seed
      {{kReadConfig, 0x41, 1}, kRefused},               // a password
      {{kReadConfig, 0x7C, 4}, kRefused},
      {{kVerify, 7, 0, 0x5A, 0x1C, 0xE4}, kRefused},  // wrong secure code
      {{kVerify, 7, 0, 0x5A, 0x1C, 0xE3}, kOk},
      {{kWriteConfig, 0x38, 2, 1, 2}, kOk},
      {{kWriteConfig, 0x00, 1, 0x3B}, kRefused},       // answer to reset
      {{kWriteConfig, 0x14, 1, 0}, kRefused},          // lot history
      {{kWriteConfig, 0x7F, 2, 0, 0}, kBadParameter},  // past the zone
      {{kReadConfig, 0x18, 8}, kOk},
      {{kReadConfig, 0x00, 128}, kOk},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Status(card, s.command), s.status) << std::hex << int{s.command[0]} << " " << int{s.command[1]};
  }
  // The written bytes 1 and 2 replaced the first two identification bytes at 0x38, while the
  // third, 0x30, stayed as it was.
  EXPECT_EQ(Read(card, kReadConfig, 0x38, 3), (Bytes{1, 2, 0x30}));
  EXPECT_EQ(Read(card, kReadConfig, 0x0A, 2), (Bytes{0x12, 0x34}));
  // 0x78 holds the secure code's attempt counter. The wrong try in the steps lowered it, and the
  // right try after it set it back.
  EXPECT_EQ(Read(card, kReadConfig, 0x78, 1), (Bytes{0xFF})) << "a right try restores the counter";
  // Reset drops the secure code grant, but the configuration written above stays.
  card.Reset();
  EXPECT_FALSE(card.Chip().SecureCodePresented());
  EXPECT_EQ(Status(card, {kWriteConfig, 0x38, 1, 9}), kRefused);
}

TEST(At88sc1608Card, ZonePasswordsGuardWhatTheAccessRegisterSays) {
  At88sc1608Card card;
  ASSERT_EQ(PresentSecureCode(card), kOk);
  // Zone 2: reads and writes need set 2's passwords; new passwords for set 2.
  ASSERT_EQ(Status(card, {kWriteConfig, 0x24, 1, 0xFC}), kOk);
  // Set n keeps a counter byte at 0x40 + 8n followed by its three-byte write password, then a
  // counter byte at 0x44 + 8n followed by its read password. For set 2 the passwords are at 0x51
  // and 0x55.
  ASSERT_EQ(Status(card, {kWriteConfig, 0x51, 3, 0x11, 0x22, 0x33}), kOk);
  ASSERT_EQ(Status(card, {kWriteConfig, 0x55, 3, 0x44, 0x55, 0x66}), kOk);
  // Reset ends the secure code session, so zone 2 is met with no grant.
  card.Reset();
  ASSERT_EQ(Status(card, {kSetZone, 2, 0}), kOk);
  struct Step {
    Bytes command;
    std::uint8_t status;
  };
  // Each verify changes what the reads and writes after it may do, so the steps must stay in this
  // order.
  const Step steps[] = {
      {{kReadUser, 0, 1}, kRefused},
      {{kWriteUser, 0, 1, 0x77}, kRefused},
      {{kVerify, 2 | kRead, 0, 0x44, 0x55, 0x66}, kOk},  // read password: reads only
      {{kReadUser, 0, 1}, kOk},
      {{kWriteUser, 0, 1, 0x77}, kRefused},
      {{kVerify, 2, 0, 0x11, 0x22, 0x33}, kOk},  // write password: writes and reads
      {{kWriteUser, 0, 1, 0x77}, kOk},
      {{kSetZone, 1, 0}, kOk},  // zone 1 is still free
      {{kWriteUser, 0, 1, 0x78}, kOk},
      {{kSetZone, 2, 0}, kOk},
      {{kVerify, 2, 0, 0x11, 0x22, 0x34}, kRefused},  // a wrong try takes the grant back
      {{kWriteUser, 0, 1, 0x79}, kRefused},
      {{kSetZone, 8, 0}, kBadParameter},
      {{kReadUser, 0xFF, 2}, kBadParameter},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Status(card, s.command), s.status) << std::hex << int{s.command[0]} << " " << int{s.command[1]};
  }
  // Only the write made under set 2's write password reached zone 2. Zone 1 took its write without
  // any password.
  EXPECT_EQ(card.Chip().UserByte(2, 0), 0x77);
  EXPECT_EQ(card.Chip().UserByte(1, 0), 0x78);
  // Read-only zone: even with its password nothing is written.
  ASSERT_EQ(PresentSecureCode(card), kOk);
  // 0x22 is zone 1's access register. The 0x78 written there earlier must survive the refused
  // write below.
  ASSERT_EQ(Status(card, {kWriteConfig, 0x22, 1, 0xF7}), kOk);
  ASSERT_EQ(Status(card, {kSetZone, 1, 0}), kOk);
  EXPECT_EQ(Status(card, {kWriteUser, 0, 1, 0}), kRefused);
  EXPECT_EQ(Read(card, kReadUser, 0, 1), Bytes{0x78});
}

TEST(At88sc1608Card, WrongPasswordsAreCountedAndEightLockTheSet) {
  At88sc1608Card card;
  // Each wrong try clears the highest set bit of the counter: 0xFF becomes 0x7F, then 0x3F, and so
  // on down to 0x00 on the eighth try.
  const std::uint8_t counters[] = {0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};
  for (const std::uint8_t expected : counters) {
    EXPECT_EQ(Status(card, {kVerify, 4, 0, 9, 9, 9}), kRefused);
    // Set 4's write counter is at 0x40 + 8 × 4 = 0x60; its read counter follows four bytes later
    // at 0x64.
    EXPECT_EQ(Read(card, kReadConfig, 0x60, 1), Bytes{expected});
  }
  // On a fresh card, set 4's passwords are three zero bytes, which the successful read password
  // check below relies on.
  EXPECT_EQ(Status(card, {kVerify, 4, 0, 0, 0, 0}), kRefused) << "locked: the right password no longer counts";
  EXPECT_EQ(Read(card, kReadConfig, 0x64, 1), Bytes{0xFF}) << "the read counter is its own";
  EXPECT_EQ(Status(card, {kVerify, 4 | kRead, 0, 0, 0, 0}), kOk);
  // 0x10 is outside the range of the set selector.
  EXPECT_EQ(Status(card, {kVerify, 0x10, 0, 0, 0, 0}), kBadParameter);
}

TEST(At88sc1608Card, AuthenticationExchangeAndItsCounter) {
  At88sc1608Card card;
  ASSERT_EQ(PresentSecureCode(card), kOk);
  // 0x26 is zone 3's access register.
  ASSERT_EQ(Status(card, {kWriteConfig, 0x26, 1, 0xFB}), kOk);  // zone 3 needs authentication
  card.Reset();
  ASSERT_EQ(Status(card, {kSetZone, 3, 0}), kOk);
  EXPECT_EQ(Status(card, {kReadUser, 0, 1}), kRefused);
  const Bytes q0 = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes seed(chip::kDefaultSecretSeed.begin(), chip::kDefaultSecretSeed.end());
  // The seven bytes from 0x31 hold the current cryptogram, which the host needs in order to
  // compute its answer.
  Bytes ci = Read(card, kReadConfig, 0x31, 7);
  EXPECT_EQ(Status(card, {kVerifyAuth, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kRefused) << "not started";
  // Init carries the host's eight-byte challenge after the three-byte header.
  ASSERT_EQ(Status(card, WithData({kInitAuth, 0, 0}, q0)), kOk);
  Bytes wrong(8, 0);
  EXPECT_EQ(Status(card, WithData({kVerifyAuth, 0, 0}, wrong)), kRefused);
  // The wrong answer lowered the authentication counter at 0x30 from 0xFF to 0x7F.
  EXPECT_EQ(Read(card, kReadConfig, 0x30, 1), Bytes{0x7F});
  // Each answer needs a fresh init before it.
  ASSERT_EQ(Status(card, WithData({kInitAuth, 0, 0}, q0)), kOk);
  // Cryptogram computes the expected answer from the default seed, the cryptogram read at the
  // start, and the challenge.
  const auto q1 = chip::Cryptogram(seed, ci, q0);
  EXPECT_EQ(Status(card, WithData({kVerifyAuth, 0, 0}, Bytes(q1.begin(), q1.end()))), kOk);
  // The right answer restores the counter to 0xFF and opens zone 3 for reading.
  EXPECT_EQ(Read(card, kReadConfig, 0x30, 1), Bytes{0xFF});
  EXPECT_EQ(Status(card, {kReadUser, 0, 1}), kOk);
  EXPECT_NE(Read(card, kReadConfig, 0x31, 7), ci) << "a new cryptogram for the next exchange";
  // The same answer again no longer fits.
  ASSERT_EQ(Status(card, WithData({kInitAuth, 0, 0}, q0)), kOk);
  // After the success the card's cryptogram changed, so an answer computed from the old one is
  // refused.
  EXPECT_EQ(Status(card, WithData({kVerifyAuth, 0, 0}, Bytes(q1.begin(), q1.end()))), kRefused);
  // An init with two data bytes instead of eight is malformed.
  EXPECT_EQ(Status(card, {kInitAuth, 0, 0, 1, 2}), kBadRequest);
}

TEST(At88sc1608Card, MalformedCommandsAndAnswerRoom) {
  At88sc1608Card card;
  // A command shorter than its three-byte header.
  EXPECT_EQ(Status(card, {kReadUser, 0}), kBadRequest);
  EXPECT_EQ(Status(card, {0xB8, 0, 0}), kBadRequest);
  EXPECT_EQ(Status(card, {kWriteUser, 0, 2, 1}), kBadRequest) << "count and data disagree";
  // A read takes no data after its count, so the extra byte is malformed.
  EXPECT_EQ(Status(card, {kReadUser, 0, 1, 5}), kBadRequest);
  EXPECT_EQ(Cmd(card, {kReadUser, 0, 8}, 4).status, kBadParameter) << "more than the host has room for";
  // Any code other than kAt88sc1608Command is answered as a bad request, even when the command
  // bytes themselves are valid.
  const FamilyRequest otherCode{0xD1, 0, 0, 0, Bytes{kReadUser, 0, 1}};
  EXPECT_EQ(card.HandleFamilyRequest(otherCode).status, kBadRequest);
}

TEST(At88sc1608Card, StateRoundTrips) {
  At88sc1608Card card;
  ASSERT_EQ(PresentSecureCode(card), kOk);
  ASSERT_EQ(Status(card, {kWriteConfig, 0x38, 1, 0x99}), kOk);
  ASSERT_EQ(Status(card, {kSetZone, 6, 0}), kOk);
  ASSERT_EQ(Status(card, {kWriteUser, 0x10, 1, 0x42}), kOk);
  const Bytes state = card.SaveState();
  ASSERT_EQ(state.size(), chip::kStateSize);
  At88sc1608Card copy;
  ASSERT_TRUE(copy.LoadState(state));
  EXPECT_EQ(copy.SaveState(), state);
  EXPECT_EQ(copy.Chip().UserByte(6, 0x10), 0x42);
  EXPECT_EQ(copy.Chip().Config()[0x38], 0x99);
  // Memory comes back, including the identification byte written under the secure code. The
  // session does not: no secure code is presented, and zone 0 is selected even though zone 6 was
  // selected when the state was saved.
  EXPECT_FALSE(copy.Chip().SecureCodePresented());
  EXPECT_EQ(copy.Chip().SelectedZone(), 0u);
  // A state one byte shorter than kStateSize is refused.
  EXPECT_FALSE(copy.LoadState(Bytes(state.begin(), state.end() - 1)));
}

}  // namespace
