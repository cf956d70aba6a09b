// The reader's identity from its descriptor memory: the request bytes, the
// parsing, and ReadReaderIdentity against a memory served by a stand-in for
// the reader's escape request (for the answers a healthy reader never gives).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/firmware_download.h"
#include "app/reader_identity.h"

namespace quillon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Serves descriptor memory reads from `memory`; the read with number
// `failingRead` (1 = the first) fails.
class DescriptorMemoryPcsc final : public pcsc::PcscApi {
 public:
  // One recorded Control call: the eight request bytes as sent and the size of the output buffer
  // the caller offered.
  struct Read {
    Bytes request;
    std::size_t capacity;
  };

  // Zero-filled, so a test that does not set it up sees no valid device descriptor; tests replace
  // it through ReaderMemory.
  Bytes memory = Bytes(256, 0);
  // 0 never matches, because the count of reads is at least 1 once the current read is recorded.
  int failingRead = 0;
  std::vector<Read> reads;

  LONG EstablishContext(DWORD, SCARDCONTEXT&) override { return SCARD_E_UNEXPECTED; }
  LONG ReleaseContext(SCARDCONTEXT) override { return SCARD_E_UNEXPECTED; }
  LONG ListReaders(SCARDCONTEXT, char*&, DWORD&) override { return SCARD_E_UNEXPECTED; }
  LONG FreeMemory(SCARDCONTEXT, const void*) override { return SCARD_E_UNEXPECTED; }
  LONG Connect(SCARDCONTEXT, const char*, DWORD, DWORD, SCARDHANDLE&, DWORD&) override { return SCARD_E_UNEXPECTED; }
  LONG Disconnect(SCARDHANDLE, DWORD) override { return SCARD_E_UNEXPECTED; }
  LONG Status(SCARDHANDLE, DWORD&) override { return SCARD_E_UNEXPECTED; }
  LONG GetAttrib(SCARDHANDLE, DWORD, std::span<std::uint8_t>, DWORD&) override { return SCARD_E_UNEXPECTED; }
  LONG Control(SCARDHANDLE, DWORD code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               DWORD& returned) override {
    reads.push_back({Bytes(input.begin(), input.end()), output.size()});
    returned = 0;
    if (code != kReaderEscapeControlCode || input.size() != 8) return SCARD_E_INVALID_PARAMETER;
    if (static_cast<int>(reads.size()) == failingRead) return SCARD_E_NOT_TRANSACTED;
    // Offset is little-endian in bytes 2 and 3, count in byte 6: {0x40, 0xC3, 64, 0, 0, 0, 16, 0}
    // copies 16 bytes from 64.
    const std::size_t offset = input[2] | input[3] << 8;
    const std::size_t count = input[6];
    // A count beyond the offered buffer or beyond the 256-byte memory fails without copying,
    // leaving `returned` at 0.
    if (count > output.size() || offset + count > memory.size()) return SCARD_E_INSUFFICIENT_BUFFER;
    std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(offset), count, output.begin());
    returned = static_cast<DWORD>(count);
    return SCARD_S_SUCCESS;
  }
  LONG BeginTransaction(SCARDHANDLE) override { return SCARD_E_UNEXPECTED; }
  LONG EndTransaction(SCARDHANDLE, DWORD) override { return SCARD_E_UNEXPECTED; }
  LONG Transmit(SCARDHANDLE, const SCARD_IO_REQUEST&, std::span<const std::uint8_t>, SCARD_IO_REQUEST*,
                std::span<std::uint8_t>, DWORD&) override {
    return SCARD_E_UNEXPECTED;
  }
};

// A memory laid out as the reader keeps it, serial-number descriptor at 64.
Bytes ReaderMemory(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial) {
  // Bytes 10 and 11 hold the start and the end of the serial-number range; 0xFF elsewhere keeps
  // unset bytes from reading as zeros.
  Bytes memory(256, 0xFF);
  const Bytes device = {0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08};
  std::copy(device.begin(), device.end(), memory.begin() + 19);
  memory[27] = static_cast<std::uint8_t>(vendorId);
  memory[28] = static_cast<std::uint8_t>(vendorId >> 8);
  memory[29] = static_cast<std::uint8_t>(productId);
  memory[30] = static_cast<std::uint8_t>(productId >> 8);
  // A length byte and a type byte, then two bytes per character with the character in the low
  // byte: "SN-0042" gives 16, so the range is 64 to 80.
  const std::size_t length = 2 + 2 * serial.size();
  memory[10] = 64;
  memory[11] = static_cast<std::uint8_t>(64 + length);
  memory[64] = static_cast<std::uint8_t>(length);
  memory[65] = 0x03;
  for (std::size_t i = 0; i < serial.size(); ++i) {
    memory[66 + 2 * i] = static_cast<std::uint8_t>(serial[i]);
    memory[67 + 2 * i] = 0;
  }
  return memory;
}

TEST(ReaderIdentityParts, RequestBytes) {
  struct Case {
    std::uint16_t offset;
    std::size_t length;
    Bytes request;
  };
  const std::vector<Case> cases = {
      {0, 37, {0x40, 0xC3, 0x00, 0x00, 0x00, 0x00, 0x25, 0x00}},
      {40, 10, {0x40, 0xC3, 0x28, 0x00, 0x00, 0x00, 0x0A, 0x00}},
      {0x1234, 255, {0x40, 0xC3, 0x34, 0x12, 0x00, 0x00, 0xFF, 0x00}},
      {0, 256, {0x40, 0xC3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // the low 8 bits only
  };
  for (const Case& c : cases) {
    const auto request = MemoryReadRequest(c.offset, c.length);
    EXPECT_EQ(Bytes(request.begin(), request.end()), c.request) << c.offset << " " << c.length;
  }
}

TEST(ReaderIdentityParts, DescriptorIdsSerialTextAndIdText) {
  Bytes header = ReaderMemory(0x2F1C, 0x3170, "");
  // 37 bytes is what the first read fetches: the range bytes at 10 and 11, the descriptor at 19 to
  // 26 and the ids at 27 to 30.
  header.resize(37);
  EXPECT_TRUE(DeviceDescriptorMatches(header));
  EXPECT_EQ(VendorIdOf(header), 0x2F1C);
  EXPECT_EQ(ProductIdOf(header), 0x3170);
  // Flipping a low bit of any one of the eight descriptor bytes must break the match.
  for (std::size_t at = 19; at < 27; ++at) {
    Bytes changed = header;
    changed[at] ^= 0x01;
    EXPECT_FALSE(DeviceDescriptorMatches(changed)) << at;
  }
  // Cut at 26 bytes, the last descriptor byte is missing.
  EXPECT_FALSE(DeviceDescriptorMatches(Bytes(header.begin(), header.begin() + 26)));

  // A 10-byte range gives the low bytes at 2, 4, 6 and 8.
  EXPECT_EQ(SerialTextOf(Bytes{10, 3, 'Q', 0, 'R', 0, '3', 0, '1', 0}), "QR31");
  // A range of only the two header bytes holds no character.
  EXPECT_EQ(SerialTextOf(Bytes{2, 3}), "");
  EXPECT_EQ(SerialTextOf(Bytes{}), "");
  // The characters are taken from offsets 2, 4, ... while they lie inside the range, so the lone
  // byte at 4 still counts.
  EXPECT_EQ(SerialTextOf(Bytes{5, 3, 'A', 0, 'B'}), "AB") << "an odd range keeps its last byte";

  // Four uppercase hex digits, zero-padded.
  EXPECT_EQ(IdText(0x2F1C), "2F1C");
  EXPECT_EQ(IdText(0x00A0), "00A0");
  EXPECT_EQ(IdText(0xFFFF), "FFFF");
}

TEST(ReaderIdentityRead, TheReadersIdentityInTwoReads) {
  DescriptorMemoryPcsc pcsc;
  pcsc.memory = ReaderMemory(0x1A2B, 0x3C4D, "SN-0042");
  ReaderIdentity identity;
  ASSERT_TRUE(ReadReaderIdentity(pcsc, 1, identity));
  EXPECT_EQ(identity.vendorId, 0x1A2B);
  EXPECT_EQ(identity.productId, 0x3C4D);
  EXPECT_EQ(identity.serialNumber, "SN-0042");
  ASSERT_EQ(pcsc.reads.size(), 2u);
  // The second request takes its offset from memory[10] (64) and its count from memory[11] minus
  // memory[10] (80 - 64 = 16).
  EXPECT_EQ(pcsc.reads[0].request, (Bytes{0x40, 0xC3, 0, 0, 0, 0, 37, 0}));
  EXPECT_EQ(pcsc.reads[0].capacity, 37u);
  EXPECT_EQ(pcsc.reads[1].request, (Bytes{0x40, 0xC3, 64, 0, 0, 0, 16, 0}));
  EXPECT_EQ(pcsc.reads[1].capacity, 16u);
}

TEST(ReaderIdentityRead, FailuresLeaveWhatWasReadSoFar) {
  struct Case {
    const char* name;
    int failingRead;
    // Offset 22 holds 0x01 in the descriptor; 0x02 breaks it. Offset 10 set to 200 puts the range
    // start past its end at 80.
    std::size_t changeAt;  // 0: nothing changed
    std::uint8_t changeTo;
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::size_t reads;
  };
  // Ids read back as 0xFFFF whenever the descriptor read fails or does not match; once it matches
  // they hold the memory's ids even though the serial step fails.
  const std::vector<Case> cases = {
      {"first read fails", 1, 0, 0, 0xFFFF, 0xFFFF, 1},
      {"device descriptor differs", 0, 22, 0x02, 0xFFFF, 0xFFFF, 1},
      {"serial range reversed", 0, 10, 200, 0x1A2B, 0x3C4D, 1},
      {"second read fails", 2, 0, 0, 0x1A2B, 0x3C4D, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptorMemoryPcsc pcsc;
    pcsc.memory = ReaderMemory(0x1A2B, 0x3C4D, "SN-0042");
    if (c.changeAt != 0) pcsc.memory[c.changeAt] = c.changeTo;
    pcsc.failingRead = c.failingRead;
    // Non-default starting values show that every failure overwrites all three fields, and the
    // serial always ends empty.
    ReaderIdentity identity{1, 2, "stale"};
    EXPECT_FALSE(ReadReaderIdentity(pcsc, 1, identity));
    EXPECT_EQ(identity.vendorId, c.vendorId);
    EXPECT_EQ(identity.productId, c.productId);
    EXPECT_EQ(identity.serialNumber, "");
    EXPECT_EQ(pcsc.reads.size(), c.reads);
  }
}

TEST(ReaderIdentityRead, SerialRangesOfTenBytesEmptyAndLongerThanTheBuffer) {
  DescriptorMemoryPcsc pcsc;
  pcsc.memory = ReaderMemory(0x1A2B, 0x3C4D, "");
  const std::string text = "ABCDEFGHIJ";
  // Written from 40, past the 37 bytes of the first read, so the descriptor stays intact.
  for (std::size_t i = 0; i < text.size(); ++i) pcsc.memory[40 + i] = static_cast<std::uint8_t>(text[i]);
  pcsc.memory[10] = 40;
  pcsc.memory[11] = 50;
  ReaderIdentity identity;
  ASSERT_TRUE(ReadReaderIdentity(pcsc, 1, identity));
  EXPECT_EQ(identity.serialNumber, "CEGI") << "bytes 2, 4, 6 and 8 of the range";

  // Start equal to end: the second read is still sent, with a zero-byte buffer.
  pcsc.memory[11] = 40;  // an empty range: a read of no bytes
  pcsc.reads.clear();
  ASSERT_TRUE(ReadReaderIdentity(pcsc, 1, identity));
  EXPECT_EQ(identity.serialNumber, "");
  ASSERT_EQ(pcsc.reads.size(), 2u);
  EXPECT_EQ(pcsc.reads[1].capacity, 0u);

  // 200 bytes from 31: clipped to the 128-byte buffer, 63 characters.
  for (std::size_t i = 31; i < 231; ++i) pcsc.memory[i] = static_cast<std::uint8_t>('a' + i % 26);
  pcsc.memory[10] = 31;
  pcsc.memory[11] = 231;
  pcsc.reads.clear();
  ASSERT_TRUE(ReadReaderIdentity(pcsc, 1, identity));
  ASSERT_EQ(pcsc.reads.size(), 2u);
  EXPECT_EQ(pcsc.reads[1].capacity, 128u);
  EXPECT_EQ(pcsc.reads[1].request[6], 128);
  // Offsets 2, 4, ..., 126 of the 128 bytes give 63 characters; offset 2 is memory[33], 'a' + 33 %
  // 26 = 'h', then memory[35] 'j' and memory[37] 'l'.
  EXPECT_EQ(identity.serialNumber.size(), 63u);
  EXPECT_EQ(identity.serialNumber.substr(0, 3), "hjl");
}

TEST(ReaderIdentityRead, AReadLongerThanAllowedIsNotSent) {
  DescriptorMemoryPcsc pcsc;
  Bytes buffer(300);
  DWORD returned = 9;
  // 255 is what both rejected reads return; neither reaches Control.
  EXPECT_EQ(ReaderMemoryRead(pcsc, 1, 0, 257, buffer, returned), 255);
  EXPECT_EQ(ReaderMemoryRead(pcsc, 1, 0, 40, std::span(buffer).first(39), returned), 255);
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(pcsc.reads.empty());
  EXPECT_EQ(ReaderMemoryRead(pcsc, 1, 0, 256, buffer, returned), SCARD_S_SUCCESS);
  ASSERT_EQ(pcsc.reads.size(), 1u);
  EXPECT_EQ(pcsc.reads[0].capacity, 256u);
}

TEST(FirmwareWriteText, FailureMessage) {
  // The code in hex without zero padding (0x1F), the index in decimal.
  EXPECT_EQ(FirmwareWriteFailureText({0xE0000105, 3}), "Orvex_CmdFirmwareWrite FAIL: 0xE0000105, Index: 3");
  EXPECT_EQ(FirmwareWriteFailureText({0x8010000C, 0}), "Orvex_CmdFirmwareWrite FAIL: 0x8010000C, Index: 0");
  EXPECT_EQ(FirmwareWriteFailureText({0x1F, 7}), "Orvex_CmdFirmwareWrite FAIL: 0x1F, Index: 7");
}

}  // namespace
}  // namespace quillon
