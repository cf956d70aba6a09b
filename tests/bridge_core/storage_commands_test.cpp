// Class-FF storage-card commands against a scripted reader: each case lists
// the escape requests the command must send (byte for byte), the reader's
// answers, and the response the program gets.
#include "bridge/core/storage_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wire/orvex_requests.h"

namespace bridge {
namespace {

namespace wire = orvex::wire;
using Bytes = std::vector<std::uint8_t>;

// Builds an escape request: a header of wire::kHeaderSize with the vendor request type and the
// code, then value, index and length, each as two little-endian bytes, then `data`. For example,
// the value 0x011E gives the bytes 0x1E then 0x01.
Bytes Request(wire::RequestCode code, std::uint16_t value, std::uint16_t index, std::uint16_t length,
              const Bytes& data = {}) {
  Bytes request(wire::kHeaderSize + data.size());
  request[wire::kOffsetRequestType] = wire::kVendorRequestType;
  request[wire::kOffsetRequest] = static_cast<std::uint8_t>(code);
  request[wire::kOffsetValue] = static_cast<std::uint8_t>(value & 0xFF);
  request[wire::kOffsetValue + 1] = static_cast<std::uint8_t>(value >> 8);
  request[wire::kOffsetIndex] = static_cast<std::uint8_t>(index & 0xFF);
  request[wire::kOffsetIndex + 1] = static_cast<std::uint8_t>(index >> 8);
  request[wire::kOffsetLength] = static_cast<std::uint8_t>(length & 0xFF);
  request[wire::kOffsetLength + 1] = static_cast<std::uint8_t>(length >> 8);
  // The length field comes from the caller, not from data.size(). SLE4442 writes carry their byte
  // in `index` with length 0, and AT88SC1608 commands carry data while the length gives the size
  // of the expected answer.
  for (std::size_t i = 0; i < data.size(); ++i) request[wire::kHeaderSize + i] = data[i];
  return request;
}

// One scripted round: the request the command must send and the reader's reply to it.
struct Exchange {
  Bytes request;
  Bytes answer;  // status byte first
};

// One scripted command: the family selected, the APDU sent, every exchange in order, and the whole
// response with its status word.
struct Case {
  std::string name;
  StorageSelection selection;
  Bytes apdu;
  std::vector<Exchange> exchanges;
  Bytes response;
};

// The status bytes at the head of an answer: 0x00 for success, and the others as the wire enum
// defines them.
constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kRefused = static_cast<std::uint8_t>(wire::AnswerStatus::kCardRefused);
constexpr std::uint8_t kWrongMode = static_cast<std::uint8_t>(wire::AnswerStatus::kWrongMode);
// A zero-initialised selection, with no family chosen.
const StorageSelection kNone{};
const StorageSelection kSle4442{kStorageCardTypeSle4442, kAt24cChipDefault};
const StorageSelection kInphone{kStorageCardTypeInphone, kAt24cChipDefault};  // a family without a table
// Chip numbers used by the selections and by the select command's second data byte.
constexpr std::uint8_t kAt24c16Chip = 5;
constexpr std::uint8_t kAt24c32Chip = 6;
const StorageSelection kAt24c02{kStorageCardTypeAt24c, kAt24cChipDefault};
const StorageSelection kAt24c16{kStorageCardTypeAt24c, kAt24c16Chip};
const StorageSelection kAt24c32{kStorageCardTypeAt24c, kAt24c32Chip};

using wire::RequestCode;

// Plays `c.exchanges` in order through the escape callback, counting them in `sent`. A request
// beyond the script fails the test and returns SCARD_F_COMM_ERROR. A request that differs is
// reported but still gets its scripted answer, so the command runs on. The response buffer starts
// at kStorageMaxResponse and is cut to the length the outcome gives. `selection` is passed by
// reference because a select command changes it.
Bytes RunScripted(StorageSelection& selection, const Case& c, std::size_t& sent, StorageOutcome& outcome) {
  const StorageEscape escape = [&](std::span<const std::uint8_t> request, std::span<std::uint8_t> answer,
                                   std::size_t& answerLength) -> Result {
    EXPECT_LT(sent, c.exchanges.size()) << "request not in the script";
    if (sent >= c.exchanges.size()) return SCARD_F_COMM_ERROR;
    const Exchange& e = c.exchanges[sent++];
    EXPECT_EQ(Bytes(request.begin(), request.end()), e.request) << "request " << sent;
    std::copy(e.answer.begin(), e.answer.end(), answer.begin());
    answerLength = e.answer.size();
    return SCARD_S_SUCCESS;
  };
  Bytes response(kStorageMaxResponse);
  outcome = RunStorageCommand(selection, c.apdu, escape, response);
  response.resize(outcome.responseLength);
  return response;
}

// Every case expects success as the exchange result even when the status word reports an error,
// every scripted exchange used, and no power-up. In the AT24C cases, an AT24C16 read of 4 bytes
// from 0xFE splits at the 256-byte block: 2 bytes at 0xFE, then 2 at 0 with the index raised from
// 0x0150 to 0x0151. An AT24C32 write of 4 bytes at 0x011E splits at 0x0120.
TEST(StorageCommandsTest, CommandsBecomeTheFamilysRequestsAndAnswersStatusWords) {
  // The PIN that the successful SLE4442 verify sends, byte for byte.
  const Bytes pin{0xA7, 0x3C, 0x5E};
  // 256 bytes for the case where Le 00 asks for the whole memory; the answer puts kOk in front and
  // the response appends 90 00.
  Bytes full(256, 0x5A);
  Bytes fullAnswer{kOk};
  fullAnswer.insert(fullAnswer.end(), full.begin(), full.end());
  Bytes fullResponse = full;
  fullResponse.insert(fullResponse.end(), {0x90, 0x00});
  // Offset 0xFE plus 4 bytes reaches 258, past the 256-byte SLE4442 memory, so 6B00 comes back
  // with no request sent. An answer shorter than asked gives 6F00, and Lc 3 with 2 data bytes
  // gives 6700. Verify reads the error counter first, here 0x07. After a refusal it reads the
  // counter again, and 0x03, with two bits set, gives 63C2. A counter of 0 gives 6983 before any
  // try, and a refused security read gives 6D00.
  const std::vector<Case> cases = {
      {"no family: class FF not served", kNone, {0xFF, 0xB0, 0x00, 0x00, 0x04}, {}, {0x6E, 0x00}},
      {"sle4442 read", kSle4442, {0xFF, 0xB0, 0x00, 0x10, 0x03},
       {{Request(RequestCode::kSle4442ReadMainMemory, 0x10, 0, 3), {kOk, 1, 2, 3}}}, {1, 2, 3, 0x90, 0x00}},
      {"sle4442 read Le 00 is the whole memory", kSle4442, {0xFF, 0xB0, 0x00, 0x00, 0x00},
       {{Request(RequestCode::kSle4442ReadMainMemory, 0, 0, 256), fullAnswer}}, fullResponse},
      {"sle4442 read past the end", kSle4442, {0xFF, 0xB0, 0x00, 0xFE, 0x04}, {}, {0x6B, 0x00}},
      {"sle4442 read short answer", kSle4442, {0xFF, 0xB0, 0x00, 0x00, 0x02},
       {{Request(RequestCode::kSle4442ReadMainMemory, 0, 0, 2), {kOk, 1}}}, {0x6F, 0x00}},
      {"sle4442 update byte by byte", kSle4442, {0xFF, 0xD6, 0x00, 0x20, 0x02, 0x11, 0x22},
       {{Request(RequestCode::kSle4442UpdateMainMemory, 0x20, 0x11, 0), {kOk}},
        {Request(RequestCode::kSle4442UpdateMainMemory, 0x21, 0x22, 0), {kOk}}},
       {0x90, 0x00}},
      {"sle4442 update refused stops", kSle4442, {0xFF, 0xD6, 0x00, 0x20, 0x02, 0x11, 0x22},
       {{Request(RequestCode::kSle4442UpdateMainMemory, 0x20, 0x11, 0), {kRefused}}}, {0x69, 0x82}},
      {"sle4442 update Lc wrong", kSle4442, {0xFF, 0xD6, 0x00, 0x20, 0x03, 0x11, 0x22}, {}, {0x67, 0x00}},
      {"sle4442 update past the end", kSle4442, {0xFF, 0xD6, 0x00, 0xFF, 0x02, 0x11, 0x22}, {}, {0x6B, 0x00}},
      {"sle4442 verify", kSle4442, {0xFF, 0x20, 0x00, 0x00, 0x03, 0xA7, 0x3C, 0x5E},
       {{Request(RequestCode::kSle4442ReadSecurityMemory, 0, 0, 1), {kOk, 0x07}},
        {Request(RequestCode::kSle4442Verify, 0, 0, 3, pin), {kOk}}},
       {0x90, 0x00}},
      {"sle4442 wrong pin: attempts left", kSle4442, {0xFF, 0x20, 0x00, 0x00, 0x03, 0xA7, 0x3C, 0x5F},
       {{Request(RequestCode::kSle4442ReadSecurityMemory, 0, 0, 1), {kOk, 0x07}},
        {Request(RequestCode::kSle4442Verify, 0, 0, 3, {0xA7, 0x3C, 0x5F}), {kRefused}},
        {Request(RequestCode::kSle4442ReadSecurityMemory, 0, 0, 1), {kOk, 0x03}}},
       {0x63, 0xC2}},
      {"sle4442 locked: not tried", kSle4442, {0xFF, 0x20, 0x00, 0x00, 0x03, 0xA7, 0x3C, 0x5E},
       {{Request(RequestCode::kSle4442ReadSecurityMemory, 0, 0, 1), {kOk, 0x00}}}, {0x69, 0x83}},
      {"sle4442 verify wrong PIN length", kSle4442, {0xFF, 0x20, 0x00, 0x00, 0x02, 0xA7, 0x3C}, {}, {0x67, 0x00}},
      {"sle4442 unknown instruction", kSle4442, {0xFF, 0xCA, 0x00, 0x00, 0x00}, {}, {0x6D, 0x00}},
      {"sle4432 has no pin", kSle4442, {0xFF, 0x20, 0x00, 0x00, 0x03, 0xA7, 0x3C, 0x5E},
       {{Request(RequestCode::kSle4442ReadSecurityMemory, 0, 0, 1), {kRefused}}}, {0x6D, 0x00}},
      {"family without a table", kInphone, {0xFF, 0xB0, 0x00, 0x00, 0x01}, {}, {0x6D, 0x00}},
      {"reader in another family", kSle4442, {0xFF, 0xB0, 0x00, 0x00, 0x01},
       {{Request(RequestCode::kSle4442ReadMainMemory, 0, 0, 1), {kWrongMode}}}, {0x69, 0x86}},
      {"header only", kSle4442, {0xFF, 0xB0, 0x00}, {}, {0x67, 0x00}},
      {"at24c02 read", kAt24c02, {0xFF, 0xB0, 0x00, 0x80, 0x02},
       {{Request(RequestCode::kAt24cRead, 0x80, 0x0150, 2), {kOk, 9, 8}}}, {9, 8, 0x90, 0x00}},
      {"at24c02 read past the end", kAt24c02, {0xFF, 0xB0, 0x00, 0xFF, 0x02}, {}, {0x6B, 0x00}},
      {"at24c16 read crosses a block", kAt24c16, {0xFF, 0xB0, 0x00, 0xFE, 0x04},
       {{Request(RequestCode::kAt24cRead, 0xFE, 0x0150, 2), {kOk, 1, 2}},
        {Request(RequestCode::kAt24cRead, 0x00, 0x0151, 2), {kOk, 3, 4}}},
       {1, 2, 3, 4, 0x90, 0x00}},
      {"at24c32 write split at the page", kAt24c32, {0xFF, 0xD6, 0x01, 0x1E, 0x04, 1, 2, 3, 4},
       {{Request(RequestCode::kAt24cWrite, 0x011E, 0x0250, 2, {1, 2}), {kOk}},
        {Request(RequestCode::kAt24cWrite, 0x0120, 0x0250, 2, {3, 4}), {kOk}}},
       {0x90, 0x00}},
      {"at24c has no pin", kAt24c02, {0xFF, 0x20, 0x00, 0x00, 0x03, 1, 2, 3}, {}, {0x6D, 0x00}},
  };
  // Each case starts from its own copy of the selection and a zero count, so the check that `sent`
  // equals the script's size catches a command that stops early.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StorageSelection selection = c.selection;
    std::size_t sent = 0;
    StorageOutcome outcome;
    const Bytes response = RunScripted(selection, c, sent, outcome);
    EXPECT_EQ(outcome.result, SCARD_S_SUCCESS);
    EXPECT_EQ(response, c.response);
    EXPECT_EQ(sent, c.exchanges.size());
    EXPECT_FALSE(outcome.powerCard);
  }
}

// Runs each case of `cases` against its script; every case must succeed as
// an exchange and ask for no power-up.
void RunCases(const std::vector<Case>& cases) {
  // The same checks as the loop of the first test, shared by the per-family tests below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StorageSelection selection = c.selection;
    std::size_t sent = 0;
    StorageOutcome outcome;
    const Bytes response = RunScripted(selection, c, sent, outcome);
    EXPECT_EQ(outcome.result, SCARD_S_SUCCESS);
    EXPECT_EQ(response, c.response);
    EXPECT_EQ(sent, c.exchanges.size());
    EXPECT_FALSE(outcome.powerCard);
  }
}

// P1 picks the area: 0x80 protection, 0x40 security, 0xC0 neither (6A86), and P1 0x01 puts the
// main-memory address at 256, past the end. In these cases a protection read fetches all four
// protection bytes and gives one flag byte per address: 0x01 where the bit is 0, with bits taken
// low first. For addresses 6 to 9, bit 6 of 0xBF is clear, bit 7 is set, bit 0 of 0xFE is clear
// and bit 1 is set, hence 01 00 01 00.
TEST(StorageCommandsTest, Sle4442ProtectionAndSecurityAreas) {
  // The security area is read whole, four bytes, and then sliced: from byte 1 three bytes fit,
  // while from byte 2 three pass the end and give 6B00. Without a security memory this read is
  // refused and answers 6982, unlike verify, which answers 6D00. A new PIN is written one byte per
  // request at addresses 1 to 3, leaving byte 0, the counter that verify reads.
  RunCases({
      {"protection flags of bytes 6..9", kSle4442, {0xFF, 0xB0, 0x80, 0x06, 0x04},
       {{Request(RequestCode::kSle4442ReadProtectionMemory, 0, 0, 4), {kOk, 0xBF, 0xFE, 0xFF, 0xFF}}},
       {0x01, 0x00, 0x01, 0x00, 0x90, 0x00}},
      {"protection of byte 31 is the last", kSle4442, {0xFF, 0xB0, 0x80, 0x1F, 0x01},
       {{Request(RequestCode::kSle4442ReadProtectionMemory, 0, 0, 4), {kOk, 0xFF, 0xFF, 0xFF, 0x7F}}},
       {0x01, 0x90, 0x00}},
      {"protection past byte 31", kSle4442, {0xFF, 0xB0, 0x80, 0x1F, 0x02}, {}, {0x6B, 0x00}},
      {"protection read answer short", kSle4442, {0xFF, 0xB0, 0x80, 0x00, 0x01},
       {{Request(RequestCode::kSle4442ReadProtectionMemory, 0, 0, 4), {kOk, 0xFF}}}, {0x6F, 0x00}},
      {"protect with matching contents", kSle4442, {0xFF, 0xD6, 0x80, 0x04, 0x02, 0x11, 0x22},
       {{Request(RequestCode::kSle4442WriteProtectionMemory, 4, 0x11, 0), {kOk}},
        {Request(RequestCode::kSle4442WriteProtectionMemory, 5, 0x22, 0), {kOk}}},
       {0x90, 0x00}},
      {"protect refused: contents differ", kSle4442, {0xFF, 0xD6, 0x80, 0x04, 0x02, 0x11, 0x22},
       {{Request(RequestCode::kSle4442WriteProtectionMemory, 4, 0x11, 0), {kRefused}}}, {0x69, 0x82}},
      {"protect past byte 31", kSle4442, {0xFF, 0xD6, 0x80, 0x20, 0x01, 0x11}, {}, {0x6B, 0x00}},
      {"security memory", kSle4442, {0xFF, 0xB0, 0x40, 0x00, 0x04},
       {{Request(RequestCode::kSle4442ReadSecurityMemory, 0, 0, 4), {kOk, 0x07, 0xA7, 0x3C, 0x5E}}},
       {0x07, 0xA7, 0x3C, 0x5E, 0x90, 0x00}},
      {"security memory from byte 1", kSle4442, {0xFF, 0xB0, 0x40, 0x01, 0x03},
       {{Request(RequestCode::kSle4442ReadSecurityMemory, 0, 0, 4), {kOk, 0x07, 0x00, 0x00, 0x00}}},
       {0x00, 0x00, 0x00, 0x90, 0x00}},
      {"security memory past the end", kSle4442, {0xFF, 0xB0, 0x40, 0x02, 0x03}, {}, {0x6B, 0x00}},
      {"sle4432: no security memory", kSle4442, {0xFF, 0xB0, 0x40, 0x00, 0x01},
       {{Request(RequestCode::kSle4442ReadSecurityMemory, 0, 0, 1), {kRefused}}}, {0x69, 0x82}},
      {"new PIN", kSle4442, {0xFF, 0xD6, 0x40, 0x01, 0x03, 0x01, 0x02, 0x03},
       {{Request(RequestCode::kSle4442UpdateSecurityMemory, 1, 0x01, 0), {kOk}},
        {Request(RequestCode::kSle4442UpdateSecurityMemory, 2, 0x02, 0), {kOk}},
        {Request(RequestCode::kSle4442UpdateSecurityMemory, 3, 0x03, 0), {kOk}}},
       {0x90, 0x00}},
      {"area bits 11", kSle4442, {0xFF, 0xB0, 0xC0, 0x00, 0x01}, {}, {0x6A, 0x86}},
      {"area bits 11 update", kSle4442, {0xFF, 0xD6, 0xC0, 0x00, 0x01, 0x00}, {}, {0x6A, 0x86}},
      {"main memory above 255", kSle4442, {0xFF, 0xB0, 0x01, 0x00, 0x01}, {}, {0x6B, 0x00}},
  });
}

// The SLE4428 address is 10 bits from P1 and P2, so 0x03FD plus 3 ends exactly at 1023, while
// 0x03FF plus 2 fails. A read across 0x100 still goes as one request. A 9-bit read answers the
// data bytes, then one protection byte per address, and only that second half reaches the
// response. Here 0x82, that is 130 flags, split into reads of 128 at 0x10 and 2 at 0x90.
TEST(StorageCommandsTest, Sle4428ReadsUpdatesVerifies) {
  const StorageSelection sle4428{kStorageCardTypeSle4428, kAt24cChipDefault};
  // Status, 128 data bytes of 0xFF, then 128 protection bytes with only the one for address 0x15
  // set; it becomes response byte 5.
  Bytes flags128Answer{kOk};
  flags128Answer.insert(flags128Answer.end(), 128, 0xFF);
  flags128Answer.insert(flags128Answer.end(), 128, 0x00);
  flags128Answer[1 + 128 + 5] = 1;
  // Two data bytes, then protection bytes 0x01 and 0x00 for addresses 0x90 and 0x91; they become
  // response bytes 128 and 129.
  Bytes flags2Answer{kOk, 0xFF, 0xFF, 0x01, 0x00};
  // The 130 flag bytes followed by 90 00.
  Bytes flagsResponse(130, 0x00);
  flagsResponse[5] = 0x01;
  flagsResponse[128] = 0x01;
  flagsResponse.insert(flagsResponse.end(), {0x90, 0x00});
  // Verify reads the error counter at 0x3FD, then sends the two-byte PSC, and an answer byte of 0
  // means success. On a nonzero answer the counter is read again, and 0x7F, seven bits set, gives
  // 63C7. A counter of 0x01 before the try gives 63C0 with no second read. Even with a counter of
  // 0 the verify is still sent, and a refusal of it gives 6D00.
  RunCases({
      {"read across 0x100", sle4428, {0xFF, 0xB0, 0x00, 0xFE, 0x03},
       {{Request(RequestCode::kSle4428Read8Bits, 0xFE, 0, 3), {kOk, 1, 2, 3}}}, {1, 2, 3, 0x90, 0x00}},
      {"read the last bytes", sle4428, {0xFF, 0xB0, 0x03, 0xFD, 0x03},
       {{Request(RequestCode::kSle4428Read8Bits, 0x3FD, 0, 3), {kOk, 0xFF, 0, 0}}}, {0xFF, 0, 0, 0x90, 0x00}},
      {"read past 1023", sle4428, {0xFF, 0xB0, 0x03, 0xFF, 0x02}, {}, {0x6B, 0x00}},
      {"protection flags split at 128", sle4428, {0xFF, 0xB0, 0x80, 0x10, 0x82},
       {{Request(RequestCode::kSle4428Read9Bits, 0x10, 0, 128), flags128Answer},
        {Request(RequestCode::kSle4428Read9Bits, 0x90, 0, 2), flags2Answer}},
       flagsResponse},
      {"protection of byte 1023", sle4428, {0xFF, 0xB0, 0x83, 0xFF, 0x01},
       {{Request(RequestCode::kSle4428Read9Bits, 0x3FF, 0, 1), {kOk, 0x00, 0x00}}}, {0x00, 0x90, 0x00}},
      {"security area: none", sle4428, {0xFF, 0xB0, 0x40, 0x00, 0x01}, {}, {0x6A, 0x86}},
      {"update byte by byte", sle4428, {0xFF, 0xD6, 0x02, 0x00, 0x02, 0xAA, 0xBB},
       {{Request(RequestCode::kSle4428WriteEraseWithoutPB, 0x200, 0, 0, {0xAA}), {kOk}},
        {Request(RequestCode::kSle4428WriteEraseWithoutPB, 0x201, 0, 0, {0xBB}), {kOk}}},
       {0x90, 0x00}},
      {"update refused: protected or PSC not verified", sle4428, {0xFF, 0xD6, 0x00, 0x00, 0x02, 0xAA, 0xBB},
       {{Request(RequestCode::kSle4428WriteEraseWithoutPB, 0, 0, 0, {0xAA}), {kRefused}}}, {0x69, 0x82}},
      {"update past 1023", sle4428, {0xFF, 0xD6, 0x03, 0xFF, 0x02, 0xAA, 0xBB}, {}, {0x6B, 0x00}},
      {"protect with comparison", sle4428, {0xFF, 0xD6, 0x80, 0x07, 0x01, 0x5A},
       {{Request(RequestCode::kSle4428WritePBWithComparison, 7, 0, 0, {0x5A}), {kOk}}}, {0x90, 0x00}},
      {"verify", sle4428, {0xFF, 0x20, 0x00, 0x00, 0x02, 0x5D, 0x3A},
       {{Request(RequestCode::kSle4428Read8Bits, 0x3FD, 0, 1), {kOk, 0xFF}},
        {Request(RequestCode::kSle4428VerifyPscAndErase, 0, 0, 1, {0x5D, 0x3A}), {kOk, 0}}},
       {0x90, 0x00}},
      {"wrong PSC: attempts left", sle4428, {0xFF, 0x20, 0x00, 0x00, 0x02, 0x5D, 0x3B},
       {{Request(RequestCode::kSle4428Read8Bits, 0x3FD, 0, 1), {kOk, 0xFF}},
        {Request(RequestCode::kSle4428VerifyPscAndErase, 0, 0, 1, {0x5D, 0x3B}), {kOk, 1}},
        {Request(RequestCode::kSle4428Read8Bits, 0x3FD, 0, 1), {kOk, 0x7F}}},
       {0x63, 0xC7}},
      {"wrong PSC on the last attempt", sle4428, {0xFF, 0x20, 0x00, 0x00, 0x02, 0x5D, 0x3B},
       {{Request(RequestCode::kSle4428Read8Bits, 0x3FD, 0, 1), {kOk, 0x01}},
        {Request(RequestCode::kSle4428VerifyPscAndErase, 0, 0, 1, {0x5D, 0x3B}), {kOk, 2}}},
       {0x63, 0xC0}},
      {"locked", sle4428, {0xFF, 0x20, 0x00, 0x00, 0x02, 0x5D, 0x3A},
       {{Request(RequestCode::kSle4428Read8Bits, 0x3FD, 0, 1), {kOk, 0x00}},
        {Request(RequestCode::kSle4428VerifyPscAndErase, 0, 0, 1, {0x5D, 0x3A}), {kOk, 2}}},
       {0x69, 0x83}},
      {"sle4418 has no PSC", sle4428, {0xFF, 0x20, 0x00, 0x00, 0x02, 0x5D, 0x3A},
       {{Request(RequestCode::kSle4428Read8Bits, 0x3FD, 0, 1), {kOk, 0xFF}},
        {Request(RequestCode::kSle4428VerifyPscAndErase, 0, 0, 1, {0x5D, 0x3A}), {kRefused}}},
       {0x6D, 0x00}},
      {"verify with a 3-byte code", sle4428, {0xFF, 0x20, 0x00, 0x00, 0x03, 0x5D, 0x3A, 0x00}, {}, {0x67, 0x00}},
      {"verify P2 not 0", sle4428, {0xFF, 0x20, 0x00, 0x01, 0x02, 0x5D, 0x3A}, {}, {0x6A, 0x86}},
      {"unknown instruction", sle4428, {0xFF, 0xCA, 0x00, 0x00, 0x00}, {}, {0x6D, 0x00}},
  });
}

// An AT88SC1608 chip command as the request's data.
Bytes Chip1608(wire::At88sc1608Command command, std::uint8_t address, std::uint8_t count, const Bytes& body = {}) {
  // The first three header bytes are command, address and count; `body` goes after the header.
  Bytes bytes(wire::kAt88sc1608CommandHeader + body.size());
  bytes[0] = static_cast<std::uint8_t>(command);
  bytes[1] = address;
  bytes[2] = count;
  std::copy(body.begin(), body.end(), bytes.begin() + wire::kAt88sc1608CommandHeader);
  return bytes;
}

// Each chip command rides in a kAt88sc1608Command request whose length is the size of the data
// expected back: 0 for writes and zone selects. P1 gives the user zone and P2 the address in it.
// So 0x02FF plus 2 reads 1 byte at 0xFF of zone 2, selects zone 3 and reads 1 byte at 0, while
// 0x07FF plus 2 passes 2047. P1 0x80 reads the 128-byte configuration zone with no zone select, so
// 0x7F plus 2 fails.
TEST(StorageCommandsTest, At88sc1608ZonesConfigurationAndPasswords) {
  using C = wire::At88sc1608Command;
  const StorageSelection at88sc1608{kStorageCardTypeAt88sc1608, kAt24cChipDefault};
  // The chip command becomes the request's data; only the length varies between calls.
  const auto command = [](const Bytes& chip, std::uint16_t length) {
    return Request(RequestCode::kAt88sc1608Command, 0, 0, length, chip);
  };
  // 130 bytes, so the write must split at 128: 128 bytes at address 0, then 2 at address 128,
  // after a single select of zone 5.
  Bytes write130(130, 0x22);
  // For verify, P2 picks the password. The attempt counter read first sits at 0x40 plus 8 per set
  // for write passwords, and 4 further for read passwords. So P2 0x03 reads 0x58, P2 0x09 (read
  // password, set 1) reads 0x4C, and P2 0x07 reads 0x78. After a refusal the counter is read
  // again, and 0x7F gives 63C7. A counter of 0 gives 6983 before any try, and P2 0x10 is beyond
  // the sets.
  RunCases({
      {"read in zone 0", at88sc1608, {0xFF, 0xB0, 0x00, 0x10, 0x02},
       {{command(Chip1608(C::kSetUserZone, 0, 0), 0), {kOk}},
        {command(Chip1608(C::kReadUserZone, 0x10, 2), 2), {kOk, 5, 6}}},
       {5, 6, 0x90, 0x00}},
      {"read across zones 2 and 3", at88sc1608, {0xFF, 0xB0, 0x02, 0xFF, 0x02},
       {{command(Chip1608(C::kSetUserZone, 2, 0), 0), {kOk}},
        {command(Chip1608(C::kReadUserZone, 0xFF, 1), 1), {kOk, 7}},
        {command(Chip1608(C::kSetUserZone, 3, 0), 0), {kOk}},
        {command(Chip1608(C::kReadUserZone, 0x00, 1), 1), {kOk, 8}}},
       {7, 8, 0x90, 0x00}},
      {"read past 2047", at88sc1608, {0xFF, 0xB0, 0x07, 0xFF, 0x02}, {}, {0x6B, 0x00}},
      {"read refused: password", at88sc1608, {0xFF, 0xB0, 0x00, 0x00, 0x01},
       {{command(Chip1608(C::kSetUserZone, 0, 0), 0), {kOk}},
        {command(Chip1608(C::kReadUserZone, 0, 1), 1), {kRefused}}},
       {0x69, 0x82}},
      {"write of 130 bytes in pieces of 128, the zone selected once", at88sc1608, [&] {
         Bytes apdu{0xFF, 0xD6, 0x05, 0x00, 130};
         apdu.insert(apdu.end(), write130.begin(), write130.end());
         return apdu;
       }(),
       {{command(Chip1608(C::kSetUserZone, 5, 0), 0), {kOk}},
        {command(Chip1608(C::kWriteUserZone, 0, 128, Bytes(128, 0x22)), 0), {kOk}},
        {command(Chip1608(C::kWriteUserZone, 128, 2, Bytes(2, 0x22)), 0), {kOk}}},
       {0x90, 0x00}},
      {"configuration zone", at88sc1608, {0xFF, 0xB0, 0x80, 0x08, 0x02},
       {{command(Chip1608(C::kReadConfigurationZone, 0x08, 2), 2), {kOk, 0x16, 0x08}}}, {0x16, 0x08, 0x90, 0x00}},
      {"configuration zone past 127", at88sc1608, {0xFF, 0xB0, 0x80, 0x7F, 0x02}, {}, {0x6B, 0x00}},
      {"configuration write", at88sc1608, {0xFF, 0xD6, 0x80, 0x0A, 0x02, 0x12, 0x34},
       {{command(Chip1608(C::kWriteConfigurationZone, 0x0A, 2, {0x12, 0x34}), 0), {kOk}}}, {0x90, 0x00}},
      {"verify write password of set 3", at88sc1608, {0xFF, 0x20, 0x00, 0x03, 0x03, 1, 2, 3},
       {{command(Chip1608(C::kReadConfigurationZone, 0x58, 1), 1), {kOk, 0xFF}},
        {command(Chip1608(C::kVerifyPassword, 0x03, 0, {1, 2, 3}), 0), {kOk}}},
       {0x90, 0x00}},
      {"wrong read password of set 1", at88sc1608, {0xFF, 0x20, 0x00, 0x09, 0x03, 1, 2, 3},
       {{command(Chip1608(C::kReadConfigurationZone, 0x4C, 1), 1), {kOk, 0xFF}},
        {command(Chip1608(C::kVerifyPassword, 0x09, 0, {1, 2, 3}), 0), {kRefused}},
        {command(Chip1608(C::kReadConfigurationZone, 0x4C, 1), 1), {kOk, 0x7F}}},
       {0x63, 0xC7}},
      {"password locked", at88sc1608, {0xFF, 0x20, 0x00, 0x07, 0x03, 1, 2, 3},
       {{command(Chip1608(C::kReadConfigurationZone, 0x78, 1), 1), {kOk, 0x00}}}, {0x69, 0x83}},
      {"verify P2 beyond the sets", at88sc1608, {0xFF, 0x20, 0x00, 0x10, 0x03, 1, 2, 3}, {}, {0x6A, 0x86}},
      {"verify 2-byte password", at88sc1608, {0xFF, 0x20, 0x00, 0x00, 0x02, 1, 2}, {}, {0x67, 0x00}},
  });
}

// P1 and P2 form one 16-bit value: the low 11 bits are the page, and the high 5 bits times 16 give
// the offset. 0x87FF gives page 2047 and offset 16×16 = 256, so 8 bytes there end at 264, the last
// position that fits. 0x8000 with 9 bytes passes that end, and 0x8800 puts the offset at 272,
// beyond the page. 0x1007 gives page 7, offset 32.
TEST(StorageCommandsTest, At45d041PagesAndOffsets) {
  const StorageSelection at45d041{kStorageCardTypeAt45d041, kAt24cChipDefault};
  // Puts the opcode ahead of the data and sends the page as value and the offset as index.
  const auto op = [](wire::At45d041Opcode opcode, std::uint16_t page, std::uint16_t offset, std::uint16_t length,
                     Bytes data = {}) {
    data.insert(data.begin(), static_cast<std::uint8_t>(opcode));
    return Request(RequestCode::kAt45d041Command, page, offset, length, data);
  };
  using O = wire::At45d041Opcode;
  // An update first copies the page into buffer 1 and then programs through that buffer at the
  // offset, so the bytes around the written ones stay.
  RunCases({
      {"page 0x123 from its start", at45d041, {0xFF, 0xB0, 0x01, 0x23, 0x02},
       {{op(O::kMainMemoryPageRead, 0x123, 0, 2), {kOk, 1, 2}}}, {1, 2, 0x90, 0x00}},
      {"the last 8 bytes of page 2047", at45d041, {0xFF, 0xB0, 0x87, 0xFF, 0x08},
       {{op(O::kMainMemoryPageRead, 2047, 256, 8), {kOk, 1, 2, 3, 4, 5, 6, 7, 8}}},
       {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00}},
      {"offset 16 of page 5", at45d041, {0xFF, 0xB0, 0x08, 0x05, 0x01},
       {{op(O::kMainMemoryPageRead, 5, 16, 1), {kOk, 9}}}, {9, 0x90, 0x00}},
      {"past the page's end", at45d041, {0xFF, 0xB0, 0x80, 0x00, 0x09}, {}, {0x6B, 0x00}},
      {"offset beyond the page", at45d041, {0xFF, 0xB0, 0x88, 0x00, 0x01}, {}, {0x6B, 0x00}},
      {"update keeps the rest of the page", at45d041, {0xFF, 0xD6, 0x10, 0x07, 0x02, 0xAB, 0xCD},
       {{op(O::kPageToBuffer1Transfer, 7, 0, 0), {kOk}},
        {op(O::kPageProgramThroughBuffer1, 7, 32, 0, {0xAB, 0xCD}), {kOk}}},
       {0x90, 0x00}},
      {"update past the page's end", at45d041, {0xFF, 0xD6, 0x80, 0x00, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {},
       {0x6B, 0x00}},
      {"no password", at45d041, {0xFF, 0x20, 0x00, 0x00, 0x03, 1, 2, 3}, {}, {0x6D, 0x00}},
  });
}

// Verify with P2 0 reads the attempt counter at bit 96, then compares the security code at bit 80.
// The count is the set bits of the counter's high nibble: 0xFF allows a try, 0x7F after a refusal
// gives 63C3, and 0x0F gives 6983. P2 1 and 2 compare erase keys of 6 and 4 bytes at bits 688 and
// 1248, with no counter read, and a refusal gives 6300. P2 3 gives 6A86.
TEST(StorageCommandsTest, At88sc102MemoryAndCodes) {
  const StorageSelection at88sc102{kStorageCardTypeAt88sc102, kAt24cChipDefault};
  // Moves to a bit address, which is the byte address times 8: byte 0xC3 (195) is bit 1560, and
  // byte 0x16 is bit 176.
  const auto go = [](std::uint16_t bit) { return Exchange{Request(RequestCode::kAt88sc102Goto, bit, 0, 0), {kOk}}; };
  // A single-bit request with value 1 at the current bit, which sets that bit.
  const Exchange erase{Request(RequestCode::kAt88sc102SingleBit, 1, 0, 0), {kOk}};
  // An update reads the bytes first. When the new value only clears bits, it writes directly. Bits
  // it must set are erased one at a time first, counted from the top bit. From 0x41 to 0xC0, 0x80
  // at bit 176 is erased, then the write clears 0x01. From 0x01 to 0x41, only 0x40 at bit 177 is
  // erased; the byte then already matches, so no write follows.
  RunCases({
      {"read the fabrication zone", at88sc102, {0xFF, 0xB0, 0x00, 0x00, 0x02},
       {go(0), {Request(RequestCode::kAt88sc102BytesRead, 0, 0, 2), {kOk, 0x10, 0x2A}}}, {0x10, 0x2A, 0x90, 0x00}},
      {"read the last byte", at88sc102, {0xFF, 0xB0, 0x00, 0xC3, 0x01},
       {go(1560), {Request(RequestCode::kAt88sc102BytesRead, 0, 0, 1), {kOk, 0xFF}}}, {0xFF, 0x90, 0x00}},
      {"read past 195", at88sc102, {0xFF, 0xB0, 0x00, 0xC3, 0x02}, {}, {0x6B, 0x00}},
      {"update that only clears bits", at88sc102, {0xFF, 0xD6, 0x00, 0x02, 0x02, 0x12, 0x34},
       {go(16), {Request(RequestCode::kAt88sc102BytesRead, 0, 0, 2), {kOk, 0xFF, 0xFF}}, go(16),
        {Request(RequestCode::kAt88sc102BytesWrite, 0, 0, 2, {0x12, 0x34}), {kOk}}},
       {0x90, 0x00}},
      {"update erases the bits it sets first", at88sc102, {0xFF, 0xD6, 0x00, 0x16, 0x01, 0xC0},
       {go(176), {Request(RequestCode::kAt88sc102BytesRead, 0, 0, 1), {kOk, 0x41}}, go(176), erase, go(176),
        {Request(RequestCode::kAt88sc102BytesWrite, 0, 0, 1, {0xC0}), {kOk}}},
       {0x90, 0x00}},
      {"update with nothing to clear writes nothing", at88sc102, {0xFF, 0xD6, 0x00, 0x16, 0x01, 0x41},
       {go(176), {Request(RequestCode::kAt88sc102BytesRead, 0, 0, 1), {kOk, 0x01}}, go(177), erase},
       {0x90, 0x00}},
      {"update refused", at88sc102, {0xFF, 0xD6, 0x00, 0x00, 0x01, 0x00},
       {go(0), {Request(RequestCode::kAt88sc102BytesRead, 0, 0, 1), {kOk, 0x10}}, go(0),
        {Request(RequestCode::kAt88sc102BytesWrite, 0, 0, 1, {0x00}), {kRefused}}},
       {0x69, 0x82}},
      {"security code", at88sc102, {0xFF, 0x20, 0x00, 0x00, 0x02, 0x5D, 0x3A},
       {go(96), {Request(RequestCode::kAt88sc102BytesRead, 0, 0, 1), {kOk, 0xFF}}, go(80),
        {Request(RequestCode::kAt88sc102BytesCompare, 0, 0, 2, {0x5D, 0x3A}), {kOk}}},
       {0x90, 0x00}},
      {"wrong security code", at88sc102, {0xFF, 0x20, 0x00, 0x00, 0x02, 0x5D, 0x3B},
       {go(96), {Request(RequestCode::kAt88sc102BytesRead, 0, 0, 1), {kOk, 0xFF}}, go(80),
        {Request(RequestCode::kAt88sc102BytesCompare, 0, 0, 2, {0x5D, 0x3B}), {kRefused}}, go(96),
        {Request(RequestCode::kAt88sc102BytesRead, 0, 0, 1), {kOk, 0x7F}}},
       {0x63, 0xC3}},
      {"locked", at88sc102, {0xFF, 0x20, 0x00, 0x00, 0x02, 0x5D, 0x3A},
       {go(96), {Request(RequestCode::kAt88sc102BytesRead, 0, 0, 1), {kOk, 0x0F}}}, {0x69, 0x83}},
      {"erase key 2", at88sc102, {0xFF, 0x20, 0x00, 0x02, 0x04, 1, 2, 3, 4},
       {go(1248), {Request(RequestCode::kAt88sc102BytesCompare, 0, 0, 4, {1, 2, 3, 4}), {kOk}}}, {0x90, 0x00}},
      {"erase key 1 refused", at88sc102, {0xFF, 0x20, 0x00, 0x01, 0x06, 1, 2, 3, 4, 5, 6},
       {go(688), {Request(RequestCode::kAt88sc102BytesCompare, 0, 0, 6, {1, 2, 3, 4, 5, 6}), {kRefused}}},
       {0x63, 0x00}},
      {"erase key with the security code's length", at88sc102, {0xFF, 0x20, 0x00, 0x01, 0x02, 1, 2}, {},
       {0x67, 0x00}},
      {"no fourth code", at88sc102, {0xFF, 0x20, 0x00, 0x03, 0x02, 1, 2}, {}, {0x6A, 0x86}},
  });
}

// The memory is 48 bytes, so 0x2F plus 2 passes its end. A write answers the written bytes back
// after kOk, and a write that would set bits is refused (6982). The transport code is 3 bytes with
// P2 0, and a refusal gives 6300 with no count of tries.
TEST(StorageCommandsTest, Sle6636MemoryAndTransportCode) {
  const StorageSelection sle6636{kStorageCardTypeSle6636, kAt24cChipDefault};
  RunCases({
      {"read", sle6636, {0xFF, 0xB0, 0x00, 0x00, 0x04},
       {{Request(RequestCode::kSle6636ReadMemory, 0, 0, 4), {kOk, 0x66, 0x36, 0x00, 0x01}}},
       {0x66, 0x36, 0x00, 0x01, 0x90, 0x00}},
      {"read past 47", sle6636, {0xFF, 0xB0, 0x00, 0x2F, 0x02}, {}, {0x6B, 0x00}},
      {"update", sle6636, {0xFF, 0xD6, 0x00, 0x10, 0x02, 0x0F, 0xF0},
       {{Request(RequestCode::kSle6636WriteMemory, 0x10, 0, 2, {0x0F, 0xF0}), {kOk, 0x0F, 0xF0}}}, {0x90, 0x00}},
      {"update that would set bits", sle6636, {0xFF, 0xD6, 0x00, 0x00, 0x01, 0xFF},
       {{Request(RequestCode::kSle6636WriteMemory, 0, 0, 1, {0xFF}), {kRefused}}}, {0x69, 0x82}},
      {"transport code", sle6636, {0xFF, 0x20, 0x00, 0x00, 0x03, 0x11, 0x22, 0x33},
       {{Request(RequestCode::kSle6636Verify, 0, 0, 3, {0x11, 0x22, 0x33}), {kOk, 3}}}, {0x90, 0x00}},
      {"wrong transport code", sle6636, {0xFF, 0x20, 0x00, 0x00, 0x03, 0x11, 0x22, 0x34},
       {{Request(RequestCode::kSle6636Verify, 0, 0, 3, {0x11, 0x22, 0x34}), {kRefused}}}, {0x63, 0x00}},
      {"verify P2 not 0", sle6636, {0xFF, 0x20, 0x00, 0x01, 0x03, 0x11, 0x22, 0x33}, {}, {0x6A, 0x86}},
  });
}

// The APDU carries the card type in its data, plus a chip number for AT24C only, and the type goes
// to the reader as the value of kSwitchCardMode. Types 0 and 10, and chip 11, give 6B00; a chip
// byte for SLE4442, or no data, gives 6700.
TEST(StorageCommandsTest, SelectCardTypeSwitchesTheReaderAndAsksForPower) {
  // One select case, with the selection expected after it.
  struct Select {
    std::string name;
    Bytes apdu;
    std::vector<Exchange> exchanges;
    Bytes response;
    StorageSelection after;
  };
  const std::vector<Select> cases = {
      {"sle4442", {0xFF, 0xA4, 0x00, 0x00, 0x01, 0x04},
       {{Request(RequestCode::kSwitchCardMode, 4, 0, 0), {kOk}}}, {0x90, 0x00}, kSle4442},
      {"at24c16 with its chip", {0xFF, 0xA4, 0x00, 0x00, 0x02, 0x02, kAt24c16Chip},
       {{Request(RequestCode::kSwitchCardMode, 2, 0, 0), {kOk}}}, {0x90, 0x00}, kAt24c16},
      {"card type 0", {0xFF, 0xA4, 0x00, 0x00, 0x01, 0x00}, {}, {0x6B, 0x00}, kNone},
      {"card type 10", {0xFF, 0xA4, 0x00, 0x00, 0x01, 0x0A}, {}, {0x6B, 0x00}, kNone},
      {"sle4428", {0xFF, 0xA4, 0x00, 0x00, 0x01, 0x03},
       {{Request(RequestCode::kSwitchCardMode, 3, 0, 0), {kOk}}}, {0x90, 0x00},
       {kStorageCardTypeSle4428, kAt24cChipDefault}},
      {"chip 11", {0xFF, 0xA4, 0x00, 0x00, 0x02, 0x02, 0x0B}, {}, {0x6B, 0x00}, kNone},
      {"chip for an sle4442", {0xFF, 0xA4, 0x00, 0x00, 0x02, 0x04, 0x01}, {}, {0x67, 0x00}, kNone},
      {"no data", {0xFF, 0xA4, 0x00, 0x00}, {}, {0x67, 0x00}, kNone},
      {"P1-P2 not 0", {0xFF, 0xA4, 0x00, 0x01, 0x01, 0x04}, {}, {0x6A, 0x86}, kNone},
      {"reader refuses", {0xFF, 0xA4, 0x00, 0x00, 0x01, 0x04},
       {{Request(RequestCode::kSwitchCardMode, 4, 0, 0), {kRefused}}}, {0x69, 0x82}, kNone},
  };
  for (const Select& s : cases) {
    SCOPED_TRACE(s.name);
    // Starts from no family, so every failed select should leave the selection at none.
    StorageSelection selection{};
    // The Case carries only the script and the expectations; the selection the command changes is
    // the local one passed beside it.
    const Case c{s.name, selection, s.apdu, s.exchanges, s.response};
    std::size_t sent = 0;
    StorageOutcome outcome;
    const Bytes response = RunScripted(selection, c, sent, outcome);
    EXPECT_EQ(response, s.response);
    EXPECT_EQ(sent, s.exchanges.size());
    EXPECT_EQ(selection.cardType, s.after.cardType);
    // The chip is compared only when a family was set.
    if (s.after.cardType != 0) {
      EXPECT_EQ(selection.at24cChip, s.after.at24cChip);
    }
    // Power is asked for exactly when the select answers 90 00.
    EXPECT_EQ(outcome.powerCard, (s.response == Bytes{0x90, 0x00}));
  }
}

// An escape that fails on every call.
TEST(StorageCommandsTest, AnExchangeFailureIsReturnedWithoutAResponse) {
  StorageSelection selection = kSle4442;
  const StorageEscape failing = [](std::span<const std::uint8_t>, std::span<std::uint8_t>, std::size_t&) -> Result {
    return SCARD_E_TIMEOUT;
  };
  Bytes response(kStorageMaxResponse);
  const Bytes apdu{0xFF, 0xB0, 0x00, 0x00, 0x04};
  // The exchange error comes back as the result, with no bytes in the response rather than a
  // status word.
  const StorageOutcome outcome = RunStorageCommand(selection, apdu, failing, response);
  EXPECT_EQ(outcome.result, SCARD_E_TIMEOUT);
  EXPECT_EQ(outcome.responseLength, 0u);
}

// The reader gives 4 data bytes but the buffer has room for 4 in all, so the data is cut to 2 and
// 90 00 still fits.
TEST(StorageCommandsTest, ASmallResponseBufferKeepsTheStatusWord) {
  StorageSelection selection = kSle4442;
  const StorageEscape reader = [](std::span<const std::uint8_t>, std::span<std::uint8_t> answer,
                                  std::size_t& answerLength) -> Result {
    const Bytes bytes{kOk, 1, 2, 3, 4};
    std::copy(bytes.begin(), bytes.end(), answer.begin());
    answerLength = bytes.size();
    return SCARD_S_SUCCESS;
  };
  Bytes response(4);
  const Bytes apdu{0xFF, 0xB0, 0x00, 0x00, 0x04};
  const StorageOutcome outcome = RunStorageCommand(selection, apdu, reader, response);
  EXPECT_EQ(outcome.responseLength, 4u);
  EXPECT_EQ(response, (Bytes{1, 2, 0x90, 0x00}));
}

}  // namespace
}  // namespace bridge
