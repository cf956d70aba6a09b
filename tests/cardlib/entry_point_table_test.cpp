#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "cardlib/card_library.h"

namespace {

// Calls an entry with value-initialised arguments (null pointers, zeros); only
// meant for stand-ins, which look at none of them.
template <typename... Args>
OrvexStatus CallWithDefaults(OrvexStatus (*entry)(Args...)) {
  return entry(Args{}...);
}

template <typename Fn>
bool IsStandIn(Fn* entry) {
  return entry == &cardlib::detail::MissingEntryPoint<Fn>::Call;
}

// The entries libOrvexEMV.so implements today.
const std::set<std::string_view> kImplemented = {
    "Orvex_GetDllVersion",           "Orvex_CmdGetFirmwareVersion", "Orvex_CmdFirmwareWrite", "Orvex_SwitchCardMode",
    "Orvex_SwitchCertificationMode", "Orvex_CmdFirmwareRead",       "Orvex_PowerOn",          "Orvex_PowerOff",
    "Orvex_GetReaderDescriptor",     "Orvex_SetBaudRate",
    // SLE4418/28, AT88SC1608, AT45D041
    "SLE4428Cmd_WriteEraseWithPB", "SLE4428Cmd_WriteEraseWithoutPB", "SLE4428Cmd_WritePBWithDataComparison",
    "SLE4428Cmd_Read9Bits", "SLE4428Cmd_Read8Bits", "SLE4428Cmd_VerifyPSCAndEraseErrorCounter",
    "SLE4428Cmd_WriteErrorCounter", "SLE4428Cmd_Verify1stPSC", "SLE4428Cmd_Verify2ndPSC", "AT45D041Cmd",
    "AT88SC1608Cmd_WriteUserZone", "AT88SC1608Cmd_ReadUserZone", "AT88SC1608Cmd_WriteConfigurationZone",
    "AT88SC1608Cmd_ReadConfigurationZone", "AT88SC1608Cmd_SetUserZoneAddress", "AT88SC1608Cmd_VerifyPassword",
    "AT88SC1608Cmd_InitializeAuthentication", "AT88SC1608Cmd_VerifyAuthentication", "AT88SC1608Cmd",
};

// The 64-element array fixes both the count and the position of every name.
TEST(EntryPointNames, AreEveryNameOnceInLookupOrder) {
  const std::array<std::string_view, 64> expected = {
      "Orvex_GetDllVersion",
      "Orvex_CmdGetFirmwareVersion",
      "Orvex_CmdFirmwareWrite",
      "Orvex_SwitchCardMode",
      "Orvex_SwitchCertificationMode",
      "AT24CxxCmd_Write",
      "AT24CxxCmd_Read",
      "SLE4428Cmd_WriteEraseWithPB",
      "SLE4428Cmd_WriteEraseWithoutPB",
      "SLE4428Cmd_WritePBWithDataComparison",
      "SLE4428Cmd_Read9Bits",
      "SLE4428Cmd_Read8Bits",
      "SLE4428Cmd_VerifyPSCAndEraseErrorCounter",
      "SLE4428Cmd_WriteErrorCounter",
      "SLE4428Cmd_Verify1stPSC",
      "SLE4428Cmd_Verify2ndPSC",
      "SLE4442Cmd_ReadMainMemory",
      "SLE4442Cmd_UpdateMainMemory",
      "SLE4442Cmd_ReadProtectionMemory",
      "SLE4442Cmd_WriteProtectionMemory",
      "SLE4442Cmd_ReadSecurityMemory",
      "SLE4442Cmd_UpdateSecurityMemory",
      "SLE4442Cmd_CompareVerificationData",
      "SLE4442Cmd_Verify",
      "AT88SC1608Cmd_WriteUserZone",
      "AT88SC1608Cmd_ReadUserZone",
      "AT88SC1608Cmd_WriteConfigurationZone",
      "AT88SC1608Cmd_ReadConfigurationZone",
      "AT88SC1608Cmd_SetUserZoneAddress",
      "AT88SC1608Cmd_VerifyPassword",
      "AT45D041Cmd",
      "SLE6636Cmd_WriteMemory",
      "SLE6636Cmd_ReadMemory",
      "SLE6636Cmd_WriteCounter",
      "SLE6636Cmd_ReadCounters",
      "SLE6636Cmd_Reload",
      "SLE6636Cmd_Authentication",
      "SLE6636Cmd_Verification",
      "AT88SC102Cmd_OpReset",
      "AT88SC102Cmd_SetFusPinLow",
      "AT88SC102Cmd_SetFusPinHigh",
      "AT88SC102Cmd_SetRstPinLow",
      "AT88SC102Cmd_SetRstPinHigh",
      "AT88SC102Cmd_OpBitsRead",
      "AT88SC102Cmd_OpBitsIncAddr",
      "AT88SC102Cmd_OpBitsGotoAddr",
      "AT88SC102Cmd_OpBitGetAddr",
      "AT88SC102Cmd_OpSingleBitWrite",
      "AT88SC102Cmd_OpSingleBitErase",
      "AT88SC102Cmd_OpBytesIncAddr",
      "AT88SC102Cmd_OpBytesRead",
      "AT88SC102Cmd_OpBytesWrite",
      "AT88SC102Cmd_OpBytesComp",
      "Orvex_CmdFirmwareRead",
      "Orvex_PowerOn",
      "Orvex_PowerOff",
      "AT88SC1608Cmd_InitializeAuthentication",
      "AT88SC1608Cmd_VerifyAuthentication",
      "AT88SC1608Cmd",
      "EepromCmd_Write",
      "EepromCmd_Read",
      "Orvex_GetReaderDescriptor",
      "Orvex_SetBaudRate",
      "AT88SC102Cmd_OpStandby",
  };
  // Checked first so the loop below never indexes past either sequence.
  ASSERT_EQ(cardlib::kEntryPointNames.size(), expected.size());
  // The index is streamed so a failure shows which position differs.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(cardlib::kEntryPointNames[i], expected[i]) << i;
}

TEST(EntryPointTable, WithoutLibraryEveryCallFailsWithItsOwnCode) {
  const cardlib::EntryPointTable tables[] = {cardlib::EntryPointTable{}, cardlib::ResolveEntryPoints(nullptr)};
  for (const auto& table : tables) {
    int calls = 0;
// Each expansion checks one entry and counts it, so the total confirms the macro covers every one
// of the 64.
#define CHECK_MISSING(name)                                                  \
  EXPECT_EQ(CallWithDefaults(table.name), kOrvexEntryPointMissing) << #name; \
  ++calls;
    ORVEX_ENTRY_POINTS(CHECK_MISSING)
#undef CHECK_MISSING
    EXPECT_EQ(calls, 64);
  }
}

TEST(EntryPointTable, LibraryThatDoesNotLoadLeavesEveryStandIn) {
  const platform::LibraryHandle library = cardlib::LoadCardLibrary("libNoSuchCardLibrary.so");
  // A library that fails to load gives a null handle, which ResolveEntryPoints then takes as no
  // library.
  EXPECT_EQ(library, nullptr);
  const cardlib::EntryPointTable table = cardlib::ResolveEntryPoints(library);
  std::array<char, 6> version{};
  EXPECT_EQ(table.Orvex_GetDllVersion(4, version.data()), kOrvexEntryPointMissing);
  EXPECT_EQ(version, (std::array<char, 6>{}));
}

TEST(EntryPointTable, ResolvesWhatTheLibraryHasAndKeepsStandInsForTheRest) {
  const platform::LibraryHandle library = cardlib::LoadCardLibrary();
  ASSERT_NE(library, nullptr) << "libOrvexEMV.so not found on the program's search path";
  // Loading again gives the same library: it is loaded once and stays.
  EXPECT_EQ(cardlib::LoadCardLibrary(), library);

  const cardlib::EntryPointTable table = cardlib::ResolveEntryPoints(library);
#define CHECK_RESOLVED(name)                                                   \
  EXPECT_EQ(!IsStandIn(table.name), kImplemented.count(#name) == 1) << #name;  \
  if (IsStandIn(table.name)) {                                                 \
    EXPECT_EQ(CallWithDefaults(table.name), kOrvexEntryPointMissing) << #name; \
  }
  ORVEX_ENTRY_POINTS(CHECK_RESOLVED)
#undef CHECK_RESOLVED

  // The caption shows "DLL Version: V%s" from a 6-byte buffer asked for 4.
  std::array<char, 6> version{};
  ASSERT_EQ(table.Orvex_GetDllVersion(4, version.data()), kOrvexOk);
  // The four characters of "1.08" plus the zero after them fit the 6-byte buffer.
  EXPECT_STREQ(version.data(), "1.08");
}

TEST(EntryPointTable, ReaderCallOnTheNullHandleFailsWithoutAnswer) {
  const cardlib::EntryPointTable table = cardlib::ResolveEntryPoints(cardlib::LoadCardLibrary());
  ASSERT_FALSE(IsStandIn(table.Orvex_CmdGetFirmwareVersion));
  std::array<std::uint8_t, 8> reply{};
  std::uint32_t length = 99;
  // Handle 0 is the null handle. length is preset to 99 so the test sees it set to 0, and the
  // zeroed reply shows no bytes were written.
  EXPECT_NE(table.Orvex_CmdGetFirmwareVersion(0, 0, 8, reply.data(), &length), kOrvexOk);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(reply, (std::array<std::uint8_t, 8>{}));
}

}  // namespace
