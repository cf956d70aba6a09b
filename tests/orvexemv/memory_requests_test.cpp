// How the SLE4432/42 and AT24C calls lay out their requests, without a reader:
// the two-wire bus form of an address, page splitting, and the arguments the
// calls refuse before anything is sent.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "orvexemv/at24c_transfers.h"
#include "orvexemv/orvex_exports.h"

namespace {

namespace at24c = orvex::at24c;
namespace wire = orvex::wire;

// A handle with no reader behind it; each call here has to refuse on its arguments before using
// it.
constexpr SCARDHANDLE kUnusedHandle = 0x7FFF1234;

// Bit 15 of start picks the form: clear gives one address byte, with bits 8 to 10 put into the
// device's low bits (0x07FF gives device 0x57 and byte 0xFF); set gives two address bytes holding
// bits 0 to 14 (0xFFFF gives 0x7FFF).
TEST(At24cTransfers, BusAddressOfEachMode) {
  struct Case {
    std::uint8_t device;
    std::uint32_t start;
    bool keepChipSelect;
    bool ok;
    std::uint8_t busDevice;
    std::uint16_t addressBytes;
    std::uint8_t addressCount;
  };
  // Without keepChipSelect a device with its low bits set is refused; with it, 0x51 and start
  // 0x0110 give device 0x51 and byte 0x10.
  const std::vector<Case> cases = {
      {0x50, 0x0010, false, true, 0x50, 0x10, 1},
      {0x50, 0x07FF, false, true, 0x57, 0xFF, 1},  // block bits into the device address
      {0x50, 0x0800, false, false, 0, 0, 0},       // beyond what one address byte and 3 block bits reach
      {0x50, 0x8010, false, true, 0x50, 0x0010, 2},
      {0x50, 0xFFFF, false, true, 0x50, 0x7FFF, 2},
      {0x50, 0x18010, false, false, 0, 0, 0},  // bits above 15
      {0x51, 0x0010, false, false, 0, 0, 0},   // chip-select bits are the library's
      {0x51, 0x0110, true, true, 0x51, 0x10, 1},
      {0x80, 0x0010, true, false, 0, 0, 0},  // not a 7-bit address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const auto bus = at24c::ToBusAddress(c.device, c.start, c.keepChipSelect);
    // A refused address gives an empty optional, so the loop checks no fields for it.
    ASSERT_EQ(bus.has_value(), c.ok);
    if (!bus) continue;
    EXPECT_EQ(bus->device, c.busDevice);
    EXPECT_EQ(bus->addressBytes, c.addressBytes);
    EXPECT_EQ(bus->addressCount, c.addressCount);
  }
}

// Each PageWrite holds the offset into the caller's data, the chip address and the count; for
// example, 0x06 with size 8 writes 2 bytes up to 0x08, then full pages of 8, then the last 2 at
// 0x18.
TEST(At24cTransfers, WritesSplitAtPageBoundariesOfTheGivenSize) {
  struct Case {
    std::uint32_t start, count, pageSize;
    std::vector<at24c::PageWrite> writes;
  };
  // Count 0 gives no writes; one-byte addresses wrap from 0x7FF to 0x0000, two-byte ones keep bit
  // 15 across pages (0x801C, then 0x8020), and a size of 3 sets boundaries at multiples of 3, so
  // 0x05 first writes 1 byte up to 0x06.
  const std::vector<Case> cases = {
      {0x00, 0, 8, {}},
      {0x00, 8, 8, {{0, 0x00, 8}}},
      {0x06, 4, 8, {{0, 0x06, 2}, {2, 0x08, 2}}},
      {0x06, 20, 8, {{0, 0x06, 2}, {2, 0x08, 8}, {10, 0x10, 8}, {18, 0x18, 2}}},
      {0x00, 16, 16, {{0, 0x00, 16}}},  // one page write, whatever the chip's page
      {0x801C, 8, 32, {{0, 0x801C, 4}, {4, 0x8020, 4}}},
      {0x07FE, 4, 8, {{0, 0x07FE, 2}, {2, 0x0000, 2}}},  // one address byte: wraps at 0x7FF
      {0x05, 3, 3, {{0, 0x05, 1}, {1, 0x06, 2}}},        // a page size that is no power of two
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const auto writes = at24c::SplitIntoPages(c.start, c.count, c.pageSize);
    ASSERT_EQ(writes.size(), c.writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i].offset, c.writes[i].offset);
      EXPECT_EQ(writes[i].address, c.writes[i].address);
      EXPECT_EQ(writes[i].count, c.writes[i].count);
    }
  }
}

// Value carries the address bytes and index packs the address count above the device: count 1 and
// device 0x53 give 0x0153; length is the transfer size.
TEST(At24cTransfers, HeaderCarriesDeviceAndAddressCount) {
  const at24c::BusAddress bus{0x53, 0x0010, 1};
  const orvex::RequestHeader header = at24c::TransferHeader(wire::RequestCode::kAt24cRead, bus, 9);
  EXPECT_EQ(header.code, wire::RequestCode::kAt24cRead);
  EXPECT_EQ(header.value, 0x0010);
  EXPECT_EQ(header.index, 0x0153);
  EXPECT_EQ(header.length, 9);
}

TEST(MemoryEntryPoints, RefuseBadArgumentsWithoutSending) {
  std::array<std::uint8_t, 400> buffer{};
  // Set to 77 so the checks below show that a refused read clears count to zero.
  std::uint32_t count = 77;
  // SLE4432/42
  EXPECT_EQ(SLE4442Cmd_ReadMainMemory(kUnusedHandle, 0, 0x10, 0xFF, buffer.data(), &count), kOrvexBadArgument);
  // Start 0x10 with 0xFF bytes would read past address 0xFF.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(SLE4442Cmd_ReadMainMemory(kUnusedHandle, 0, 0, 1, nullptr, &count), kOrvexBadArgument);
  EXPECT_EQ(SLE4442Cmd_ReadMainMemory(kUnusedHandle, 0, 0, 1, buffer.data(), nullptr), kOrvexBadArgument);
  // A second argument of 1 is refused; the bridge tests pass 0.
  EXPECT_EQ(SLE4442Cmd_ReadMainMemory(kUnusedHandle, 1, 0, 1, buffer.data(), &count), kOrvexBadArgument);
  EXPECT_EQ(SLE4442Cmd_ReadProtectionMemory(kUnusedHandle, 0, 5, buffer.data(), &count), kOrvexBadArgument);
  EXPECT_EQ(SLE4442Cmd_ReadSecurityMemory(kUnusedHandle, 0, 5, buffer.data(), &count), kOrvexBadArgument);
  // Address 0x20 for protection memory, and 4 for the security update and the compare, are each
  // refused.
  EXPECT_EQ(SLE4442Cmd_WriteProtectionMemory(kUnusedHandle, 0, 0x20, 0), kOrvexBadArgument);
  EXPECT_EQ(SLE4442Cmd_UpdateSecurityMemory(kUnusedHandle, 0, 4, 0), kOrvexBadArgument);
  EXPECT_EQ(SLE4442Cmd_CompareVerificationData(kUnusedHandle, 0, 4, 0), kOrvexBadArgument);
  // Verify takes only three PIN bytes: 2 and 4 are refused, as is a null PIN.
  EXPECT_EQ(SLE4442Cmd_Verify(kUnusedHandle, 0, 2, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(SLE4442Cmd_Verify(kUnusedHandle, 0, 4, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(SLE4442Cmd_Verify(kUnusedHandle, 0, 3, nullptr), kOrvexBadArgument);
  // AT24C and the generic calls
  EXPECT_EQ(AT24CxxCmd_Write(kUnusedHandle, 0, 0x50, 0, 0, 1, buffer.data()), kOrvexBadArgument);    // page size 0
  EXPECT_EQ(AT24CxxCmd_Write(kUnusedHandle, 0, 0x50, 0, 257, 1, buffer.data()), kOrvexBadArgument);  // page above 256
  // A write count of 257 is refused.
  EXPECT_EQ(AT24CxxCmd_Write(kUnusedHandle, 0, 0x50, 0, 8, 257, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(AT24CxxCmd_Write(kUnusedHandle, 0, 0x50, 0, 8, 1, nullptr), kOrvexBadArgument);
  // 0x800 has bit 15 clear and so needs bits above 10, which the one-byte form cannot reach, as in
  // the bus-address cases.
  EXPECT_EQ(AT24CxxCmd_Write(kUnusedHandle, 0, 0x50, 0x800, 8, 1, buffer.data()), kOrvexBadArgument);
  // 0x51 has chip-select bits set, which these calls refuse.
  EXPECT_EQ(AT24CxxCmd_Write(kUnusedHandle, 0, 0x51, 0, 8, 1, buffer.data()), kOrvexBadArgument);
  // 301 is refused, while 300 goes through in the bridge test.
  EXPECT_EQ(AT24CxxCmd_Read(kUnusedHandle, 0, 0x50, 0, 301, buffer.data(), &count), kOrvexBadArgument);
  // 0x10000 sets bits above 15.
  EXPECT_EQ(AT24CxxCmd_Read(kUnusedHandle, 0, 0x50, 0x10000, 8, buffer.data(), &count), kOrvexBadArgument);
  EXPECT_EQ(AT24CxxCmd_Read(kUnusedHandle, 0, 0x50, 0, 8, buffer.data(), nullptr), kOrvexBadArgument);
  // 0xD0 is not a 7-bit device address.
  EXPECT_EQ(EepromCmd_Read(kUnusedHandle, 0, 0xD0, 0, 8, buffer.data(), &count), kOrvexBadArgument);
  EXPECT_EQ(EepromCmd_Write(kUnusedHandle, 0, 0x50, 0, 0, 1, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(count, 0u);
}

}  // namespace
