// Entry points that need no reader: contexts, reader lists, the version
// query, the names answered without a resource manager, result texts and the
// protocol-control records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "bridge_names.h"

namespace bridge_tests {
namespace {

// 37 characters: the 35-character reader name, its terminating zero, and the second zero that ends
// the multi-string list.
constexpr DWORD kListLength = 37;

TEST(Contexts, EstablishReleaseAndValidity) {
  SCARDCONTEXT context = 0;
  // A context is handed out with no reader involved; either scope is accepted and the handle is
  // nonzero.
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
  EXPECT_NE(context, 0);
  EXPECT_EQ(SCardIsValidContext(context), SCARD_S_SUCCESS);
  SCARDCONTEXT second = 0;
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &second), SCARD_S_SUCCESS);
  EXPECT_NE(second, 0);
  EXPECT_EQ(SCardReleaseContext(second), SCARD_S_SUCCESS);
  // A released context is invalid afterwards, and 0 is never valid.
  EXPECT_EQ(SCardIsValidContext(second), SCARD_E_INVALID_HANDLE);
  EXPECT_EQ(SCardIsValidContext(0), SCARD_E_INVALID_HANDLE);
  EXPECT_EQ(SCardReleaseContext(context), SCARD_S_SUCCESS);  // whatever handle: nothing left to free
  EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, nullptr), SCARD_E_INVALID_PARAMETER);
}

TEST(ReaderLists, LengthRulesOfTheNarrowNames) {
  using ListFunction = LONG (*)(SCARDCONTEXT, LPCSTR, LPSTR, LPDWORD);
  // The plain and A spellings share one signature, so both run through the same cases; the cast
  // picks out that signature.
  for (ListFunction list :
       {static_cast<ListFunction>(SCardListReaders), static_cast<ListFunction>(SCardListReadersA)}) {
    struct Case {
      const char* what;
      bool buffer;
      DWORD length;
      LONG result;
      DWORD lengthAfter;
      bool written;
    };
    // A null list sets the length to 37 whatever it held. A buffer one short fails with
    // SCARD_E_UNEXPECTED, not an insufficient-buffer code, and leaves the length and buffer as
    // they were. Any buffer of 37 or more gets the list and length 37.
    const Case cases[] = {
        {"null list, any length", false, 5, SCARD_S_SUCCESS, kListLength, false},
        {"null list, zero", false, 0, SCARD_S_SUCCESS, kListLength, false},
        {"one short", true, 36, SCARD_E_UNEXPECTED, 36, false},
        {"exact", true, 37, SCARD_S_SUCCESS, kListLength, true},
        {"room to spare", true, 64, SCARD_S_SUCCESS, kListLength, true},
    };
    for (const Case& c : cases) {
      std::array<char, 64> buffer;
      buffer.fill('#');
      DWORD length = c.length;
      EXPECT_EQ(list(0, nullptr, c.buffer ? buffer.data() : nullptr, &length), c.result) << c.what;
      EXPECT_EQ(length, c.lengthAfter) << c.what;
      if (c.written) {
        EXPECT_STREQ(buffer.data(), "RS232_MODE Orvex SmartCard Reader 0") << c.what;
        EXPECT_EQ(buffer[36], '\0') << c.what;
        // Nothing is written past the list's 37 bytes, even when there is room.
        EXPECT_EQ(buffer[37], '#') << c.what;
      } else {
        EXPECT_EQ(buffer[0], '#') << c.what;
      }
    }
    // Without a length pointer, the call is refused.
    EXPECT_EQ(list(0, nullptr, nullptr, nullptr), SCARD_E_INVALID_PARAMETER);

    char* block = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    // The bridge allocates the block and stores its address through the buffer pointer; it goes
    // back through SCardFreeMemory, here with context 0.
    ASSERT_EQ(list(0, nullptr, reinterpret_cast<LPSTR>(&block), &length), SCARD_S_SUCCESS);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, kListLength);
    EXPECT_STREQ(block, "RS232_MODE Orvex SmartCard Reader 0");
    EXPECT_EQ(block[36], '\0');
    EXPECT_EQ(SCardFreeMemory(0, block), SCARD_S_SUCCESS);
  }
}

TEST(ReaderLists, WideNames) {
  std::array<char16_t, 40> buffer;
  buffer.fill(u'#');
  // Lengths count char16_t units under the same rules as the narrow names: 36 is one short and
  // writes nothing, while 40 fits.
  DWORD length = 36;
  EXPECT_EQ(SCardListReadersW(0, nullptr, buffer.data(), &length), SCARD_E_UNEXPECTED);
  EXPECT_EQ(buffer[0], u'#');
  length = 40;
  ASSERT_EQ(SCardListReadersW(0, nullptr, buffer.data(), &length), SCARD_S_SUCCESS);
  EXPECT_EQ(length, kListLength);
  EXPECT_EQ(std::u16string(buffer.data()), u"RS232_MODE Orvex SmartCard Reader 0");
  EXPECT_EQ(buffer[36], u'\0');

  char16_t* block = nullptr;
  length = SCARD_AUTOALLOCATE;
  ASSERT_EQ(SCardListReadersW(0, nullptr, reinterpret_cast<char16_t*>(&block), &length), SCARD_S_SUCCESS);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::u16string(block), u"RS232_MODE Orvex SmartCard Reader 0");
  EXPECT_EQ(SCardFreeMemory(0, block), SCARD_S_SUCCESS);
  // Freeing a null block succeeds too.
  EXPECT_EQ(SCardFreeMemory(0, nullptr), SCARD_S_SUCCESS);
}

TEST(Version, LengthsFourAndSevenOnly) {
  struct Case {
    DWORD length;
    LONG result;
    const char* bytes;
  };
  // 0x104 has low byte 4 and so behaves as 4. Lengths 8 and 0 are refused and write nothing: their
  // expected text is empty, so the check below looks at out[0].
  const Case cases[] = {
      {4, SCARD_S_SUCCESS, "1.04"},       {7, SCARD_S_SUCCESS, "1.0.4.0"},
      {0x104, SCARD_S_SUCCESS, "1.04"},  // only the low 8 bits count
      {8, SCARD_E_INVALID_PARAMETER, ""}, {0, SCARD_E_INVALID_PARAMETER, ""},
  };
  for (const Case& c : cases) {
    std::array<BYTE, 10> out;
    out.fill('#');
    EXPECT_EQ(SCardGetDllVersion(c.length, out.data()), c.result) << c.length;
    const std::size_t n = std::strlen(c.bytes);
    EXPECT_EQ(std::memcmp(out.data(), c.bytes, n), 0) << c.length;
    // The byte after the expected text stays '#', so the version is copied without a terminating
    // zero.
    EXPECT_EQ(out[n], '#') << "no terminating zero, nothing more: " << c.length;
  }
}

TEST(NamesWithoutResourceManager, AnswerTheirFixedCodes) {
  DWORD length = 0;
  SCARD_READERSTATE state{};
  // Each call runs while the array is built, in the listed order. The shared length and state are
  // checked afterwards to show that none of the calls wrote its output.
  const struct {
    const char* name;
    LONG result;
    LONG expected;
  } cases[] = {
      {"SCardSetAttrib", SCardSetAttrib(1, 0x00090303, nullptr, 0), SCARD_S_SUCCESS},
      {"SCardListReaderGroupsA", SCardListReaderGroupsA(0, nullptr, &length), SCARD_E_UNEXPECTED},
      {"SCardListReaderGroupsW", SCardListReaderGroupsW(0, nullptr, &length), SCARD_E_UNEXPECTED},
      {"SCardGetProviderIdA", SCardGetProviderIdA(0, "card", nullptr), SCARD_E_UNEXPECTED},
      {"SCardListCardsA", SCardListCardsA(0, nullptr, nullptr, 0, nullptr, &length), SCARD_E_UNEXPECTED},
      {"SCardListCardsW", SCardListCardsW(0, nullptr, nullptr, 0, nullptr, &length), SCARD_E_UNEXPECTED},
      {"SCardListInterfacesA", SCardListInterfacesA(0, "card", nullptr, &length), SCARD_E_UNEXPECTED},
      {"SCardLocateCardsA", SCardLocateCardsA(0, "card", &state, 1), SCARD_E_UNEXPECTED},
      {"SCardLocateCardsW", SCardLocateCardsW(0, u"card", nullptr, 0), SCARD_E_UNEXPECTED},
      {"SCardGetCardTypeProviderNameW", SCardGetCardTypeProviderNameW(0, u"card", 1, nullptr, &length),
       SCARD_E_UNEXPECTED},
      {"SCardGetStatusChangeA", SCardGetStatusChangeA(0, 0, &state, 1), SCARD_E_NO_SMARTCARD},
      {"SCardGetStatusChangeW", SCardGetStatusChangeW(0, INFINITE, nullptr, 0), SCARD_E_NO_SMARTCARD},
      {"SCardCancel", SCardCancel(0), SCARD_S_SUCCESS},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  EXPECT_EQ(length, 0u) << "nothing written";
  // dwEventState stays 0 even though SCardLocateCardsA and SCardGetStatusChangeA both received the
  // state record.
  EXPECT_EQ(state.dwEventState, 0u) << "nothing written";
}

TEST(ResultTexts, ComeFromTheExport) {
  // The texts come from the bridge's own pcsc_stringify_error, which also has texts for codes such
  // as 1460.
  EXPECT_STREQ(pcsc_stringify_error(SCARD_S_SUCCESS), "Command successful.");
  EXPECT_STREQ(pcsc_stringify_error(SCARD_E_NO_SMARTCARD), "No smart card inserted.");
  EXPECT_STREQ(pcsc_stringify_error(1460), "Serial port: the reader did not answer in time.");
}

TEST(ProtocolControlRecords, CarryTheirProtocolAndSize) {
  EXPECT_EQ(g_rgSCardT0Pci.dwProtocol, DWORD{SCARD_PROTOCOL_T0});
  EXPECT_EQ(g_rgSCardT1Pci.dwProtocol, DWORD{SCARD_PROTOCOL_T1});
  EXPECT_EQ(g_rgSCardRawPci.dwProtocol, DWORD{SCARD_PROTOCOL_RAW});
  // SCARD_PCI_T0, SCARD_PCI_T1 and SCARD_PCI_RAW are the addresses of the three records, so this
  // checks the same objects by their length field.
  for (const SCARD_IO_REQUEST* pci : {SCARD_PCI_T0, SCARD_PCI_T1, SCARD_PCI_RAW}) {
    EXPECT_EQ(pci->cbPciLength, sizeof(SCARD_IO_REQUEST));
  }
}

}  // namespace
}  // namespace bridge_tests
