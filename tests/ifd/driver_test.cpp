// The reader driver loaded as the service loads it (dlopen, entry points by
// name) and driven directly against the reader emulator on a pseudo-terminal:
// channels, capabilities, power, transmit, escapes, presence and its wait, a
// reader that hangs up and one that comes back.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <ifdhandler.h>
}
#include <reader.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "emulator/reader_emulator.h"

namespace ifd_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Logical unit numbers for two channels. kLun is the one normally opened; kOtherLun serves as a
// second reader or as a channel never opened.
constexpr DWORD kLun = 0x00010000;
constexpr DWORD kOtherLun = 0x00020000;
// A control code for the reader's escape, tried alongside SCARD_CTL_CODE(3500). Each test that
// uses both expects the same result from either.
constexpr DWORD kEscape = 0x003136B0;
// The ATR of the emulator's default card. Power-up, reset and capability results are compared with
// it byte for byte.
const Bytes kAtrT1 = {0x3B, 0x88, 0x81, 0x31, 0xFE, 0x45, 0x80, 0x31, 0x80, 0x65, 0xB0, 0x84, 0x01, 0x04, 0xE6};
// The reader's firmware version request and the emulator's default answer.
const Bytes kFirmwareVersionRequest = {0x40, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00};
// Bound on a wait the tests expect to end on its own.
constexpr int kLongWaitMs = 10000;

using CreateByName = RESPONSECODE (*)(DWORD, LPSTR);
using CreateById = RESPONSECODE (*)(DWORD, DWORD);
using Close = RESPONSECODE (*)(DWORD);
using GetCapabilities = RESPONSECODE (*)(DWORD, DWORD, PDWORD, PUCHAR);
using SetCapabilities = RESPONSECODE (*)(DWORD, DWORD, DWORD, PUCHAR);
using SetProtocol = RESPONSECODE (*)(DWORD, DWORD, UCHAR, UCHAR, UCHAR, UCHAR);
using Power = RESPONSECODE (*)(DWORD, DWORD, PUCHAR, PDWORD);
using Transmit = RESPONSECODE (*)(DWORD, SCARD_IO_HEADER, PUCHAR, DWORD, PUCHAR, PDWORD, PSCARD_IO_HEADER);
using Control = RESPONSECODE (*)(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD, LPDWORD);
using Presence = RESPONSECODE (*)(DWORD);
using PresenceWait = RESPONSECODE (*)(DWORD, int);
using StopWait = RESPONSECODE (*)(DWORD);

// The driver's entry points, looked up by name as the service does.
struct Driver {
  // Handle from dlopen. Each function pointer below is filled by dlsym under the entry point's
  // exported name.
  void* handle = nullptr;
  CreateByName createByName = nullptr;
  CreateById createById = nullptr;
  Close close = nullptr;
  GetCapabilities getCapabilities = nullptr;
  SetCapabilities setCapabilities = nullptr;
  SetProtocol setProtocol = nullptr;
  Power power = nullptr;
  Transmit transmit = nullptr;
  Control control = nullptr;
  Presence presence = nullptr;

  // dlsym yields null for a name the library does not export, and Load then reports the failure.
  template <typename T>
  void Find(T& function, const char* name) {
    function = reinterpret_cast<T>(dlsym(handle, name));
  }
  // Opens the library at IFD_DRIVER_PATH. RTLD_NOW makes unresolved symbols fail at load time, and
  // RTLD_LOCAL keeps its symbols out of the global scope. Every test's SetUp calls this on the
  // same static Driver, and the handle is never closed. The result is true only when all ten entry
  // points were found.
  bool Load() {
    handle = dlopen(IFD_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
    Find(createByName, "IFDHCreateChannelByName");
    Find(createById, "IFDHCreateChannel");
    Find(close, "IFDHCloseChannel");
    Find(getCapabilities, "IFDHGetCapabilities");
    Find(setCapabilities, "IFDHSetCapabilities");
    Find(setProtocol, "IFDHSetProtocolParameters");
    Find(power, "IFDHPowerICC");
    Find(transmit, "IFDHTransmitToICC");
    Find(control, "IFDHControl");
    Find(presence, "IFDHICCPresence");
    return createByName && createById && close && getCapabilities && setCapabilities && setProtocol && power &&
           transmit && control && presence;
  }
};

// One Driver for the whole test program, shared by every test through SetUp.
Driver& TheDriver() {
  static Driver driver;
  return driver;
}

// What needs the card's protocol, each of them able to be the first to ask
// for it after a power-up.
struct ProtocolUse {
  const char* name;
  std::function<RESPONSECODE(Bytes& protocol)> run;  // the protocol as 32 bits
};

// The reader's get-parameters requests among the frames received since
// `framesBefore` (of the most recent frames, which the emulator keeps).
std::size_t ParametersRequestsSince(const emulator::ReaderEmulator& reader, std::uint64_t framesBefore) {
  // The emulator keeps only its most recent frames, while FramesReceived counts every frame. The
  // frames since framesBefore are therefore the last `since` entries of RecentRequests. For
  // example, with 40 frames kept, 45 received and framesBefore 43, since is 2 and indexes 38 and
  // 39 are scanned for a first byte of 0x6C. If more frames arrived than are kept, the EXPECT
  // fails and all kept frames are scanned.
  const auto frames = reader.RecentRequests();
  const std::uint64_t since = reader.FramesReceived() - framesBefore;
  EXPECT_LE(since, frames.size()) << "more frames than the emulator keeps";
  std::size_t count = 0;
  for (std::size_t i = frames.size() - std::min<std::size_t>(since, frames.size()); i < frames.size(); ++i) {
    if (!frames[i].empty() && frames[i][0] == 0x6C) ++count;
  }
  return count;
}

// SetUp loads the driver before every test. TearDown closes each lun still listed in open_, stops
// the emulator and removes the link folder. Tests that close a channel themselves clear open_ so
// TearDown does not close it a second time.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TheDriver().Load()) << dlerror(); }
  void TearDown() override {
    for (DWORD lun : open_) TheDriver().close(lun);
    if (emulator_) emulator_->Stop();
    if (!linkFolder_.empty()) std::filesystem::remove_all(linkFolder_);
  }

  // Starts the reader behind a link in a folder of the test's own (the stable
  // path a reader.conf names) and opens the channel on the link.
  std::string OpenReaderBehindLink(const std::string& folderName) {
    // The folder name includes the process id, so separate runs do not share a path. Any failure
    // returns an empty string, which the caller's ASSERT turns into a failure message.
    linkFolder_ = std::filesystem::temp_directory_path() / (folderName + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(linkFolder_);
    std::string link = (linkFolder_ / "ttyReader").string();
    emulator::Options options;
    options.linkPath = link;
    emulator_ = emulator::ReaderEmulator::Start(options);
    if (emulator_ == nullptr) return {};
    std::string device = link;
    // The channel is opened on the link, not on the emulator's device path, so a reader that comes
    // back behind the same link is reached again by that name.
    if (d().createByName(kLun, device.data()) != IFD_SUCCESS) return {};
    open_.push_back(kLun);
    return link;
  }

  void StartReader(const emulator::Options& options = {}) {
    emulator_ = emulator::ReaderEmulator::Start(options);
    ASSERT_NE(emulator_, nullptr);
  }
  // A lun is recorded in open_ only when the channel opened, so TearDown closes nothing that
  // failed to open.
  RESPONSECODE Open(DWORD lun = kLun) {
    std::string device = emulator_->DevicePath();
    const RESPONSECODE result = d().createByName(lun, device.data());
    if (result == IFD_SUCCESS) open_.push_back(lun);
    return result;
  }
  // Passes a MAX_ATR_SIZE buffer with its length in and out, then trims the vector to the length
  // the driver reports. Tests expect the ATR to be empty after a failed power-up or a power-down.
  RESPONSECODE PowerUp(Bytes& atr, DWORD action = IFD_POWER_UP, DWORD lun = kLun) {
    atr.assign(MAX_ATR_SIZE, 0);
    DWORD length = MAX_ATR_SIZE;
    const RESPONSECODE result = d().power(lun, action, atr.data(), &length);
    atr.resize(length);
    return result;
  }
  // Sends with a T=1 header and a capacity that caps the answer. The command is copied because the
  // entry point takes a non-const pointer. The answer is trimmed to the returned length, so an
  // insufficient-buffer result leaves it empty.
  RESPONSECODE Apdu(const Bytes& command, Bytes& answer, DWORD capacity = 1024, DWORD lun = kLun) {
    answer.assign(capacity, 0);
    DWORD length = capacity;
    SCARD_IO_HEADER send{SCARD_PROTOCOL_T1, 0};
    SCARD_IO_HEADER received{0, 0};
    Bytes tx = command;
    const RESPONSECODE result =
        d().transmit(lun, send, tx.data(), static_cast<DWORD>(tx.size()), answer.data(), &length, &received);
    answer.resize(length);
    return result;
  }
  // The length goes in as the capacity and comes back as the value's size. The vector is trimmed
  // to whichever is smaller, so a reported length beyond the buffer never grows it past what was
  // written.
  RESPONSECODE Capability(DWORD tag, Bytes& value, DWORD capacity = 64) {
    value.assign(capacity, 0);
    DWORD length = capacity;
    const RESPONSECODE result = d().getCapabilities(kLun, tag, &length, value.data());
    value.resize(std::min<DWORD>(length, capacity));
    return result;
  }
  // For function tags the driver writes a function pointer into the buffer, and the reported
  // length must equal the pointer's size. A failed lookup leaves the result null, which callers
  // then ASSERT against.
  template <typename Function>
  Function CapabilityFunction(DWORD tag) {
    Function function = nullptr;
    DWORD length = sizeof function;
    EXPECT_EQ(d().getCapabilities(kLun, tag, &length, reinterpret_cast<PUCHAR>(&function)), IFD_SUCCESS);
    EXPECT_EQ(length, sizeof function);
    return function;
  }

  // Memory cards answer only in their own card family. A pinned card stays
  // in the slot when the reader switches family, as a real card does (an
  // unpinned emulated slot would bring each family's own card with the
  // switch). This one puts the reader in the processor family, with a
  // pinned card of `kind` that is mute there.
  void StartWithMuteCard(emulator::CardKind kind) {
    StartReader();
    reader().PinCard(true);
    reader().SelectCard(kind);
    // The card was selected while the reader stays in the processor family, so it starts mute
    // there.
    ASSERT_EQ(reader().CardFamily(), kProcessorFamily);
    ASSERT_EQ(Open(), IFD_SUCCESS);
  }
  // The reader's escape request through IFDHControl; `answer` gets what came back.
  RESPONSECODE Escape(DWORD code, const Bytes& request, Bytes& answer) {
    // The answer buffer is 64 bytes, trimmed to the count the driver returns.
    Bytes input = request;
    answer.assign(64, 0);
    DWORD returned = 0;
    const RESPONSECODE result = d().control(kLun, code, input.data(), static_cast<DWORD>(input.size()),
                                            answer.data(), static_cast<DWORD>(answer.size()), &returned);
    answer.resize(returned);
    return result;
  }
  // Family switch requests the reader received after the first `skip` frames.
  std::size_t SwitchesSince(std::size_t skip) const {
    // Counts frames that start with 0x6B and carry, at offsets 10 and 11, the two leading bytes
    // SwitchRequest builds. The size test keeps index 11 in range. skip is an index into
    // RecentRequests, so the count is correct only while the emulator still keeps the earlier
    // frames.
    std::size_t switches = 0;
    const auto frames = emulator_->RecentRequests();
    for (std::size_t i = skip; i < frames.size(); ++i) {
      const Bytes& frame = frames[i];
      if (frame.size() > 11 && frame[0] == 0x6B && frame[10] == 0x40 && frame[11] == 0xA1) ++switches;
    }
    return switches;
  }

  // Each thing that needs the card's protocol, run once.
  std::vector<ProtocolUse> Uses() {
    // Builds a use that reads the given tag through Capability.
    const auto capability = [this](DWORD tag) {
      return [this, tag](Bytes& protocol) { return Capability(tag, protocol); };
    };
    // Four uses of the protocol: setting the parameters, the current-protocol attribute, the
    // protocol-types attribute by its number, and the set-protocol control code. Each leaves the
    // protocol as four bytes, or empty on failure, so every use can be compared the same way.
    return {
        {"IFDHSetProtocolParameters",
         [this](Bytes& protocol) {
           const RESPONSECODE result = d().setProtocol(kLun, SCARD_PROTOCOL_T1, 0, 0, 0, 0);
           // Setting the parameters returns no protocol value. On success the T=1 value is filled
           // in as four bytes to match the other uses.
           protocol = result == IFD_SUCCESS ? Bytes{SCARD_PROTOCOL_T1, 0, 0, 0} : Bytes{};
           return result;
         }},
        {"SCARD_ATTR_CURRENT_PROTOCOL_TYPE", capability(SCARD_ATTR_CURRENT_PROTOCOL_TYPE)},
        {"SCARD_ATTR_PROTOCOL_TYPES", capability(0x00030120)},
        {"IOCTL_SMARTCARD_SET_PROTOCOL",
         [this](Bytes& protocol) {
           // Offers both T0 and T1 so the driver picks the card's own protocol. The reply is
           // trimmed to the byte count returned.
           std::uint32_t mask = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
           protocol.assign(4, 0);
           DWORD returned = 0;
           const RESPONSECODE result = d().control(kLun, 0x00310030, reinterpret_cast<PUCHAR>(&mask), sizeof mask,
                                                   protocol.data(), 4, &returned);
           protocol.resize(returned);
           return result;
         }},
    };
  }

  // The processor family's number as CardFamily reports it.
  static constexpr std::uint8_t kProcessorFamily = 1;

  static Driver& d() { return TheDriver(); }
  emulator::ReaderEmulator& reader() { return *emulator_; }

  std::unique_ptr<emulator::ReaderEmulator> emulator_;
  std::vector<DWORD> open_;
  std::filesystem::path linkFolder_;
};

// Only one open per lun: a second Open of kLun fails with IFD_COMMUNICATION_ERROR while the first
// is open. Close succeeds once, then reports IFD_NO_SUCH_DEVICE. A missing path, an empty name, a
// null name and createById with 0 all fail. A lun never opened answers power and presence with
// IFD_NO_SUCH_DEVICE.
TEST_F(DriverTest, ChannelsOpenOnTheirDeviceAndCloseOnce) {
  StartReader();
  EXPECT_EQ(Open(), IFD_SUCCESS);
  EXPECT_TRUE(reader().MonitorOn()) << "the driver asks for card-change notifications";
  EXPECT_EQ(Open(), IFD_COMMUNICATION_ERROR) << "the unit is taken";
  EXPECT_EQ(d().close(kLun), IFD_SUCCESS);
  // The channel is already closed, so TearDown must not close it again.
  open_.clear();
  EXPECT_FALSE(reader().MonitorOn()) << "notifications off at close";
  EXPECT_EQ(d().close(kLun), IFD_NO_SUCH_DEVICE);

  char missing[] = "/dev/no-such-reader";
  EXPECT_EQ(d().createByName(kOtherLun, missing), IFD_NO_SUCH_DEVICE);
  char empty[] = "";
  EXPECT_EQ(d().createByName(kOtherLun, empty), IFD_NO_SUCH_DEVICE);
  EXPECT_EQ(d().createByName(kOtherLun, nullptr), IFD_NO_SUCH_DEVICE);
  EXPECT_EQ(d().createById(kOtherLun, 0), IFD_NO_SUCH_DEVICE);
  Bytes atr;
  EXPECT_EQ(PowerUp(atr, IFD_POWER_UP, kOtherLun), IFD_NO_SUCH_DEVICE);
  EXPECT_EQ(d().presence(kOtherLun), IFD_NO_SUCH_DEVICE);
}

TEST_F(DriverTest, CapabilitiesDescribeOneSlotAndTheAtr) {
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  Bytes value;
  struct Case {
    DWORD tag;
    Bytes expected;
  };
  // Values are compared as raw bytes. TAG_IFD_ATR is empty here because the card has not been
  // powered yet.
  const Case cases[] = {
      {TAG_IFD_SLOTS_NUMBER, {1}},
      {TAG_IFD_SIMULTANEOUS_ACCESS, {16}},
      {TAG_IFD_THREAD_SAFE, {1}},
      {TAG_IFD_SLOT_THREAD_SAFE, {0}},
      {TAG_IFD_POLLING_THREAD_KILLABLE, {0}},
      {TAG_IFD_ATR, {}},
      {SCARD_ATTR_ICC_PRESENCE, {2}},
      {SCARD_ATTR_VENDOR_NAME, {'O', 'r', 'v', 'e', 'x'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Capability(c.tag, value), IFD_SUCCESS) << std::hex << c.tag;
    EXPECT_EQ(value, c.expected) << std::hex << c.tag;
  }
  // A tag the driver does not know is refused with IFD_ERROR_TAG.
  EXPECT_EQ(Capability(0x7A000001, value), IFD_ERROR_TAG);

  Bytes atr;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  EXPECT_EQ(atr, kAtrT1);
  EXPECT_EQ(Capability(TAG_IFD_ATR, value), IFD_SUCCESS);
  EXPECT_EQ(value, kAtrT1);
  EXPECT_EQ(Capability(SCARD_ATTR_ATR_STRING, value), IFD_SUCCESS);
  EXPECT_EQ(value, kAtrT1);
  EXPECT_EQ(Capability(SCARD_ATTR_CURRENT_PROTOCOL_TYPE, value), IFD_SUCCESS);
  EXPECT_EQ(value, (Bytes{SCARD_PROTOCOL_T1, 0, 0, 0})) << "32 bits, as Quillon reads it";
  EXPECT_EQ(Capability(0x00030120, value), IFD_SUCCESS) << "SCARD_ATTR_PROTOCOL_TYPES";
  EXPECT_EQ(value, (Bytes{SCARD_PROTOCOL_T1, 0, 0, 0}));
  // A 4-byte buffer is too short for the 15-byte ATR.
  EXPECT_EQ(Capability(TAG_IFD_ATR, value, 4), IFD_ERROR_INSUFFICIENT_BUFFER);

  EXPECT_NE(CapabilityFunction<PresenceWait>(TAG_IFD_POLLING_THREAD_WITH_TIMEOUT), nullptr);
  EXPECT_NE(CapabilityFunction<StopWait>(TAG_IFD_STOP_POLLING_THREAD), nullptr);
  // TAG_IFD_SLOTNUM is refused as a setting.
  EXPECT_EQ(d().setCapabilities(kLun, TAG_IFD_SLOTNUM, 1, value.data()), IFD_ERROR_TAG);
}

TEST_F(DriverTest, PowerTransmitAndProtocol) {
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  Bytes answer;
  // Before any power-up, transmit reports no card and returns an empty answer.
  EXPECT_EQ(Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer), IFD_ICC_NOT_PRESENT) << "no card powered yet";
  EXPECT_TRUE(answer.empty());

  Bytes atr;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  EXPECT_TRUE(reader().CardPowered());
  ASSERT_EQ(Apdu({0x00, 0xB0, 0x81, 0x00, 0x04}, answer), IFD_SUCCESS);
  EXPECT_EQ(answer, (Bytes{0x03, 0x0A, 0x11, 0x18, 0x90, 0x00}));
  ASSERT_EQ(Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer), IFD_SUCCESS);
  // Eight bytes were asked for and ten came back, eight plus the two status bytes. A capacity of 4
  // is then too small, and the answer is left empty.
  EXPECT_EQ(answer.size(), 10u);
  EXPECT_EQ(Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer, 4), IFD_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(answer.empty());

  // A long command travels in blocks and comes back whole.
  Bytes longCommand = {0x80, 0xE8, 0x00, 0x00, 0x00, 0x01, 0x2C};
  // 300 filler bytes after the 7-byte header, 307 bytes in all.
  longCommand.resize(longCommand.size() + 300, 0x5A);
  EXPECT_EQ(Apdu(longCommand, answer), IFD_SUCCESS);
  EXPECT_GE(answer.size(), 2u);

  // T=1 is the card's own protocol and is accepted; RAW is refused.
  EXPECT_EQ(d().setProtocol(kLun, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_SUCCESS) << "the card's own protocol";
  EXPECT_EQ(d().setProtocol(kLun, SCARD_PROTOCOL_RAW, 0, 0, 0, 0), IFD_PROTOCOL_NOT_SUPPORTED);

  ASSERT_EQ(PowerUp(atr, IFD_RESET), IFD_SUCCESS);
  EXPECT_EQ(atr, kAtrT1);
  DWORD length = MAX_ATR_SIZE;
  // Powering down reports a length of 0 and unpowers the card. Transmit and setProtocol then
  // report no card, while an unknown power action gives IFD_NOT_SUPPORTED.
  EXPECT_EQ(d().power(kLun, IFD_POWER_DOWN, atr.data(), &length), IFD_SUCCESS);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(reader().CardPowered());
  EXPECT_EQ(Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer), IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(d().setProtocol(kLun, SCARD_PROTOCOL_T0, 0, 0, 0, 0), IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(d().power(kLun, 0x1234, atr.data(), &length), IFD_NOT_SUPPORTED);

  // With the card removed, a power-up reports no card and leaves the ATR empty.
  reader().RemoveCard();
  EXPECT_EQ(PowerUp(atr), IFD_ICC_NOT_PRESENT);
  EXPECT_TRUE(atr.empty());
}

TEST_F(DriverTest, EscapeRequestsReachTheReaderWithoutACard) {
  emulator::Options options;
  options.cardInserted = false;
  StartReader(options);
  ASSERT_EQ(Open(), IFD_SUCCESS);
  // Both escape codes must reach the reader with no card inserted and return nine bytes. With a
  // 4-byte buffer, the driver reports IFD_ERROR_INSUFFICIENT_BUFFER and returns 0 bytes.
  for (const DWORD code : {kEscape, static_cast<DWORD>(SCARD_CTL_CODE(3500))}) {
    Bytes request = kFirmwareVersionRequest;
    Bytes answer(64, 0);
    DWORD returned = 0;
    ASSERT_EQ(d().control(kLun, code, request.data(), static_cast<DWORD>(request.size()), answer.data(),
                          static_cast<DWORD>(answer.size()), &returned),
              IFD_SUCCESS)
        << std::hex << code;
    ASSERT_EQ(returned, 9u) << "status and eight version bytes";
    EXPECT_EQ(answer[7], 0x01);
    EXPECT_EQ(answer[8], 0x30);
    EXPECT_EQ(d().control(kLun, code, request.data(), static_cast<DWORD>(request.size()), answer.data(), 4, &returned),
              IFD_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
  }
  Bytes answer(16, 0);
  // returned starts at 7 so the next check shows the driver wrote 0: no features are listed.
  DWORD returned = 7;
  EXPECT_EQ(d().control(kLun, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 0, answer.data(), 16, &returned), IFD_SUCCESS);
  EXPECT_EQ(returned, 0u) << "no features";
  EXPECT_EQ(d().control(kLun, 0x00310014, nullptr, 0, answer.data(), 16, &returned), IFD_ERROR_NOT_SUPPORTED);
}

// The codes Quillon sends to power-cycle the card and select its protocol.
TEST_F(DriverTest, PowerAndProtocolControlCodes) {
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  // Sends a 32-bit value copied in host byte order as the control input, then trims the answer to
  // the byte count returned.
  const auto control = [&](DWORD code, std::uint32_t value, Bytes& answer, DWORD capacity = 64) {
    Bytes input(sizeof value);
    std::memcpy(input.data(), &value, sizeof value);
    answer.assign(capacity, 0);
    DWORD returned = 0;
    const RESPONSECODE result =
        d().control(kLun, code, input.data(), static_cast<DWORD>(input.size()), answer.data(), capacity, &returned);
    answer.resize(returned);
    return result;
  };
  constexpr DWORD kPower = 0x00310004;
  constexpr DWORD kSetProtocol = 0x00310030;
  Bytes answer;
  // A power value of 1 gives the ATR. A 4-byte buffer for the same request is too small.
  ASSERT_EQ(control(kPower, 1, answer), IFD_SUCCESS) << "cold reset";
  EXPECT_EQ(answer, kAtrT1);
  EXPECT_TRUE(reader().CardPowered());
  EXPECT_EQ(control(kPower, 1, answer, 4), IFD_ERROR_INSUFFICIENT_BUFFER);
  // With T0 and T1 offered, the answer is T=1. T0 alone, or no protocol at all, is refused for
  // this card.
  ASSERT_EQ(control(kSetProtocol, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, answer), IFD_SUCCESS);
  EXPECT_EQ(answer, (Bytes{SCARD_PROTOCOL_T1, 0, 0, 0}));
  EXPECT_EQ(control(kSetProtocol, SCARD_PROTOCOL_T0, answer), IFD_PROTOCOL_NOT_SUPPORTED) << "a T=1 card";
  EXPECT_EQ(control(kSetProtocol, 0, answer), IFD_PROTOCOL_NOT_SUPPORTED);
  // A power value of 0 powers down with an empty answer. Setting the protocol afterwards reports
  // no card.
  ASSERT_EQ(control(kPower, 0, answer), IFD_SUCCESS) << "power down";
  EXPECT_TRUE(answer.empty());
  EXPECT_FALSE(reader().CardPowered());
  EXPECT_EQ(control(kSetProtocol, SCARD_PROTOCOL_T1, answer), IFD_ICC_NOT_PRESENT);
  DWORD returned = 0;
  // A power request with no input value at all fails with IFD_COMMUNICATION_ERROR.
  EXPECT_EQ(d().control(kLun, kPower, nullptr, 0, answer.data(), 0, &returned), IFD_COMMUNICATION_ERROR)
      << "no power code";
}

// The service powers an inserted card before it tells any client: the
// power-up is the power-on alone, and the protocol is read once, by whatever
// asks for it first, then known until the next power-up.
TEST_F(DriverTest, ProtocolIsReadOnceAtItsFirstUseNotAtPowerUp) {
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  const Bytes t1 = {SCARD_PROTOCOL_T1, 0, 0, 0};
  // Four uses times two power actions make eight rounds. In each round, a different use is the
  // first to need the protocol after the power-up.
  for (const ProtocolUse& first : Uses()) {
    SCOPED_TRACE(first.name);
    for (const DWORD action : {static_cast<DWORD>(IFD_POWER_UP), static_cast<DWORD>(IFD_RESET)}) {
      const std::uint64_t beforePower = reader().FramesReceived();
      Bytes atr;
      ASSERT_EQ(PowerUp(atr, action), IFD_SUCCESS);
      EXPECT_EQ(atr, kAtrT1);
      // Exactly one frame crosses the line at power-up, and it is not a parameters request.
      EXPECT_EQ(reader().FramesReceived() - beforePower, 1u) << "the power-on alone crossed the line";
      EXPECT_EQ(ParametersRequestsSince(reader(), beforePower), 0u);

      const std::uint64_t beforeUse = reader().FramesReceived();
      Bytes protocol;
      ASSERT_EQ(first.run(protocol), IFD_SUCCESS);
      EXPECT_EQ(protocol, t1);
      EXPECT_EQ(ParametersRequestsSince(reader(), beforeUse), 1u) << "read at the first use";
      // The first use sends exactly one frame, the parameters request, and no protocol setting
      // follows.
      EXPECT_EQ(reader().FramesReceived() - beforeUse, 1u) << "the card's own protocol needs no setting";

      const std::uint64_t beforeOthers = reader().FramesReceived();
      for (const ProtocolUse& other : Uses()) {
        ASSERT_EQ(other.run(protocol), IFD_SUCCESS) << other.name;
        EXPECT_EQ(protocol, t1) << other.name;
      }
      // All four uses then read the protocol without a single new frame.
      EXPECT_EQ(reader().FramesReceived(), beforeOthers) << "known once read";
    }
  }
  // Powered off, the card has no protocol; nothing is asked.
  Bytes atr(MAX_ATR_SIZE);
  DWORD length = MAX_ATR_SIZE;
  ASSERT_EQ(d().power(kLun, IFD_POWER_DOWN, atr.data(), &length), IFD_SUCCESS);
  const std::uint64_t beforeQuery = reader().FramesReceived();
  Bytes protocol;
  EXPECT_EQ(Capability(SCARD_ATTR_CURRENT_PROTOCOL_TYPE, protocol), IFD_SUCCESS);
  // After a power-down, the current protocol reads as four zero bytes with no frame sent.
  EXPECT_EQ(protocol, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(reader().FramesReceived(), beforeQuery);
}

// Several threads needing the protocol at once after a power-up: one read
// crosses the line, and every one of them gets its result.
TEST_F(DriverTest, ThreadsNeedingTheProtocolAtOnceReadItOnce) {
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  Bytes atr;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  const std::uint64_t before = reader().FramesReceived();
  const std::vector<ProtocolUse> uses = Uses();
  std::vector<std::future<std::pair<RESPONSECODE, Bytes>>> results;
  for (const ProtocolUse& use : uses) {
    // Each thread runs a different use at the same moment. Capturing by reference is valid because
    // `uses` is neither changed nor destroyed before every get below.
    results.push_back(std::async(std::launch::async, [&use] {
      Bytes protocol;
      const RESPONSECODE result = use.run(protocol);
      return std::make_pair(result, protocol);
    }));
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto [result, protocol] = results[i].get();
    EXPECT_EQ(result, IFD_SUCCESS) << uses[i].name;
    EXPECT_EQ(protocol, (Bytes{SCARD_PROTOCOL_T1, 0, 0, 0})) << uses[i].name;
  }
  // Exactly one parameters request, and no other frame, crossed for all four threads together.
  EXPECT_EQ(ParametersRequestsSince(reader(), before), 1u);
  EXPECT_EQ(reader().FramesReceived() - before, 1u);
}

// A reader that answers the power-on but not the protocol read: the power-up
// succeeds (it no longer reads the protocol) and the failure comes where the
// protocol is needed, every time until the reader tells it; the ATR stays.
TEST_F(DriverTest, AReaderThatDoesNotTellTheProtocolFailsWhereItIsNeeded) {
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  // The emulator refuses parameters requests from now on, but the power-up still succeeds.
  reader().RefuseParameters(true);
  Bytes atr;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  EXPECT_EQ(atr, kAtrT1);
  for (const ProtocolUse& use : Uses()) {
    Bytes protocol;
    // Each use fails on its own with IFD_COMMUNICATION_ERROR, so no failure is taken from an
    // earlier use.
    EXPECT_EQ(use.run(protocol), IFD_COMMUNICATION_ERROR) << use.name;
  }
  Bytes value;
  EXPECT_EQ(Capability(TAG_IFD_ATR, value), IFD_SUCCESS);
  EXPECT_EQ(value, kAtrT1) << "the card stays powered";
  Bytes answer;
  EXPECT_EQ(Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer), IFD_SUCCESS) << "transfers do not need it";

  // Once the reader answers again, every use succeeds. The earlier failures were not remembered.
  reader().RefuseParameters(false);
  for (const ProtocolUse& use : Uses()) {
    Bytes protocol;
    EXPECT_EQ(use.run(protocol), IFD_SUCCESS) << use.name;
    EXPECT_EQ(protocol, (Bytes{SCARD_PROTOCOL_T1, 0, 0, 0})) << use.name;
  }
}

// ATRs of the two memory card kinds, compared only byte for byte.
const Bytes kSle4442Atr = {0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91};
const Bytes kTwoWireAtr = {0x3B, 0x04, 0x49, 0x32, 0x43, 0x2E};  // "I2C."
const Bytes kReadFour = {0xFF, 0xB0, 0x00, 0x00, 0x04};

// An eight-byte escape with the card type at index 2. SwitchesSince looks for its first two bytes
// inside the reader's frames.
Bytes SwitchRequest(std::uint8_t cardType) {
  return {0x40, 0xA1, cardType, 0x00, 0x00, 0x00, 0x00, 0x00};
}

// For each mute card, the read answers 6E 00 before any power-up. The power-up then finds the
// card's family and leaves the reader in it, and the read returns data. A reset afterwards sends
// no switch request.
TEST_F(DriverTest, PowerUpFindsAMuteMemoryCardsFamily) {
  struct Case {
    emulator::CardKind kind;
    Bytes atr;
    std::uint8_t family;
    Bytes read;  // FF B0 00 00 04, without SELECT CARD TYPE
  };
  const Case cases[] = {
      {emulator::CardKind::kSle4442, kSle4442Atr, 4, {0xA2, 0x13, 0x10, 0x91, 0x90, 0x00}},
      {emulator::CardKind::kAt24c02, kTwoWireAtr, 2, {0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.family));
    StartWithMuteCard(c.kind);
    Bytes answer;
    EXPECT_EQ(Apdu(kReadFour, answer), IFD_SUCCESS);
    EXPECT_EQ(answer, (Bytes{0x6E, 0x00})) << "no family known before the power-up";
    Bytes atr;
    ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
    EXPECT_EQ(atr, c.atr);
    EXPECT_EQ(reader().CardFamily(), c.family) << "the reader stays in the card's family";
    EXPECT_TRUE(reader().CardPowered());
    ASSERT_EQ(Apdu(kReadFour, answer), IFD_SUCCESS);
    EXPECT_EQ(answer, c.read);
    // A reset answers in the family found, without a search.
    const std::size_t before = reader().RecentRequests().size();
    ASSERT_EQ(PowerUp(atr, IFD_RESET), IFD_SUCCESS);
    EXPECT_EQ(atr, c.atr);
    EXPECT_EQ(SwitchesSince(before), 0u);
    // The channel is closed and the emulator stopped so the next case's StartWithMuteCard can open
    // kLun on a fresh reader.
    EXPECT_EQ(d().close(kLun), IFD_SUCCESS);
    open_.clear();
    emulator_->Stop();
  }
}

// Quillon powers the card itself after its own family switch: a card mute in
// the family it chose stays mute, and the reader stays where Quillon put it.
TEST_F(DriverTest, QuillonsPowerControlCodeDoesNotSearch) {
  // Sends a power value of 1 through the power control code to a mute card. The driver reports
  // IFD_ERROR_POWER_ACTION, the family stays processor, and no switch frame is sent.
  StartWithMuteCard(emulator::CardKind::kSle4442);
  Bytes input(4, 0);
  input[0] = 1;
  Bytes answer(64, 0);
  DWORD returned = 0;
  EXPECT_EQ(d().control(kLun, 0x00310004, input.data(), 4, answer.data(), 64, &returned), IFD_ERROR_POWER_ACTION);
  EXPECT_EQ(reader().CardFamily(), kProcessorFamily);
  EXPECT_EQ(SwitchesSince(0), 0u);
}

// A power-up with no card in the slot reports no card, leaves the ATR empty and sends no switch.
TEST_F(DriverTest, AnEmptySlotIsNotSearched) {
  StartWithMuteCard(emulator::CardKind::kSle4442);
  reader().RemoveCard();
  Bytes atr;
  EXPECT_EQ(PowerUp(atr), IFD_ICC_NOT_PRESENT);
  EXPECT_TRUE(atr.empty());
  EXPECT_EQ(reader().CardFamily(), kProcessorFamily);
  EXPECT_EQ(SwitchesSince(0), 0u);
}

// Quillon's and the card command library's own family switch, sent as the
// reader's escape by either control code, is what class-FF commands act on.
TEST_F(DriverTest, TheReadersOwnFamilySwitchIsFollowedByStorageCommands) {
  StartWithMuteCard(emulator::CardKind::kSle4442);
  // With either escape code, switching to family 4 answers a single byte of 0x00 and the class-FF
  // read returns data. Switching back to the processor family makes the read answer 6E 00 again.
  for (const DWORD code : {kEscape, static_cast<DWORD>(SCARD_CTL_CODE(3500))}) {
    Bytes answer;
    ASSERT_EQ(Escape(code, SwitchRequest(4), answer), IFD_SUCCESS) << std::hex << code;
    EXPECT_EQ(answer, Bytes{0x00});
    ASSERT_EQ(Apdu(kReadFour, answer), IFD_SUCCESS);
    EXPECT_EQ(answer, (Bytes{0xA2, 0x13, 0x10, 0x91, 0x90, 0x00})) << std::hex << code;
    ASSERT_EQ(Escape(code, SwitchRequest(kProcessorFamily), answer), IFD_SUCCESS);
    ASSERT_EQ(Apdu(kReadFour, answer), IFD_SUCCESS);
    EXPECT_EQ(answer, (Bytes{0x6E, 0x00})) << "back in the processor family: " << std::hex << code;
  }
}

// The reader's family outlives a card: the next card is looked for from it.
TEST_F(DriverTest, RemovalThenAnotherKindOfCard) {
  // The first power-up leaves the reader in family 4. Each step removes the card and checks that
  // presence and transmit see it gone, then selects the next kind and powers up. Each search
  // therefore starts from the family the previous step left.
  StartWithMuteCard(emulator::CardKind::kSle4442);
  Bytes atr;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  EXPECT_EQ(atr, kSle4442Atr);

  struct Step {
    emulator::CardKind kind;
    Bytes atr;
    std::uint8_t family;
    Bytes read;
  };
  const Step steps[] = {
      {emulator::CardKind::kProcessorT1, kAtrT1, kProcessorFamily, {0x6E, 0x00}},
      {emulator::CardKind::kAt24c02, kTwoWireAtr, 2, {0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x00}},
      {emulator::CardKind::kSle4442, kSle4442Atr, 4, {0xA2, 0x13, 0x10, 0x91, 0x90, 0x00}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.family));
    reader().RemoveCard();
    EXPECT_EQ(d().presence(kLun), IFD_ICC_NOT_PRESENT);
    Bytes answer;
    EXPECT_EQ(Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer), IFD_ICC_NOT_PRESENT) << "the ATR went with the card";
    reader().SelectCard(step.kind);
    EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);
    ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
    EXPECT_EQ(atr, step.atr);
    EXPECT_EQ(reader().CardFamily(), step.family);
    ASSERT_EQ(Apdu(kReadFour, answer), IFD_SUCCESS);
    EXPECT_EQ(answer, step.read);
  }
}

TEST_F(DriverTest, PresenceFollowsTheSlotAndTheWaitEndsOnNotifications) {
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  // Both functions come from capabilities, as the service obtains them.
  const auto wait = CapabilityFunction<PresenceWait>(TAG_IFD_POLLING_THREAD_WITH_TIMEOUT);
  const auto stop = CapabilityFunction<StopWait>(TAG_IFD_STOP_POLLING_THREAD);
  ASSERT_NE(wait, nullptr);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);

  // Removal: the wait returns on the reader's notification, long before its
  // time limit, and the slot then reads empty.
  auto removed = std::async(std::launch::async, [&] { return wait(kLun, kLongWaitMs); });
  reader().RemoveCard();
  // Half the long limit is 5000 ms. Returning within it shows the wait ended on the reader's
  // notification and not on its own 10-second limit.
  ASSERT_EQ(removed.wait_for(std::chrono::milliseconds(kLongWaitMs / 2)), std::future_status::ready);
  EXPECT_EQ(removed.get(), IFD_SUCCESS);
  EXPECT_EQ(d().presence(kLun), IFD_ICC_NOT_PRESENT);

  auto inserted = std::async(std::launch::async, [&] { return wait(kLun, kLongWaitMs); });
  reader().InsertCard();
  ASSERT_EQ(inserted.wait_for(std::chrono::milliseconds(kLongWaitMs / 2)), std::future_status::ready);
  EXPECT_EQ(inserted.get(), IFD_SUCCESS);
  EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);

  // Without notifications the probes see the change.
  reader().SetMonitor(false);
  auto probed = std::async(std::launch::async, [&] { return wait(kLun, kLongWaitMs); });
  reader().RemoveCard();
  ASSERT_EQ(probed.wait_for(std::chrono::milliseconds(kLongWaitMs / 2)), std::future_status::ready);
  EXPECT_EQ(probed.get(), IFD_SUCCESS);
  EXPECT_EQ(d().presence(kLun), IFD_ICC_NOT_PRESENT);

  // Nothing changes: the stop request ends the wait, once.
  auto stopped = std::async(std::launch::async, [&] { return wait(kLun, kLongWaitMs); });
  // 100 ms without a result confirms the wait is really blocked before the stop is sent.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(stop(kLun), IFD_SUCCESS);
  ASSERT_EQ(stopped.wait_for(std::chrono::milliseconds(kLongWaitMs / 2)), std::future_status::ready);
  EXPECT_EQ(stopped.get(), IFD_SUCCESS);
  const auto start = Clock::now();
  EXPECT_EQ(wait(kLun, 300), IFD_SUCCESS) << "a time limit with no change";
  // 250 ms rather than 300 allows for timer slack. A stop left over from the earlier call would
  // have ended this wait early.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250)) << "the stop was taken by the earlier wait";
}

// A wait runs while 20 APDUs go through. They all succeed and none of them ends the wait. The
// emulator is then told to deliver its next notification inside an exchange, and the APDU after
// the removal carries it to the waiting thread. That APDU's own result is not checked.
TEST_F(DriverTest, RequestsDuringAWaitGoOnAndTheirNotificationsAreNotLost) {
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  const auto wait = CapabilityFunction<PresenceWait>(TAG_IFD_POLLING_THREAD_WITH_TIMEOUT);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);
  Bytes atr;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  auto waiting = std::async(std::launch::async, [&] { return wait(kLun, kLongWaitMs); });
  Bytes answer;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer), IFD_SUCCESS) << i;
  }
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "no change yet";
  // A removal announced inside an exchange is taken by it and ends the wait.
  reader().NotifyDuringNextExchange();
  reader().RemoveCard();
  Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer);
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kLongWaitMs / 2)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), IFD_SUCCESS);
  EXPECT_EQ(d().presence(kLun), IFD_ICC_NOT_PRESENT);
}

// A removal an exchange learned while no presence wait ran (its notification
// was queued before a program's APDU): the next wait returns at once, without
// waiting for a probe, and the presence query then finds the slot empty.
TEST_F(DriverTest, ChangeAnExchangeLearnedEndsTheNextWaitAtOnce) {
  // The removal is learned by an exchange while no wait runs. The next wait returns at once
  // without sending a frame, and presence reads empty. The wait after that runs its full 300 ms
  // again.
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  const auto wait = CapabilityFunction<PresenceWait>(TAG_IFD_POLLING_THREAD_WITH_TIMEOUT);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);
  Bytes atr;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  reader().RemoveCard();
  Bytes answer;
  Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer);
  const std::uint64_t frames = reader().FramesReceived();
  EXPECT_EQ(wait(kLun, 300), IFD_SUCCESS);
  EXPECT_EQ(reader().FramesReceived(), frames) << "no probe was needed";
  EXPECT_EQ(d().presence(kLun), IFD_ICC_NOT_PRESENT);
  // Told, the next wait waits again.
  const auto start = Clock::now();
  EXPECT_EQ(wait(kLun, 300), IFD_SUCCESS);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
}

// pcscd asks for the presence more than once after a wait returned; until the
// next wait (or a power request) the notification answers, without a request
// on the line.
TEST_F(DriverTest, QueriesAfterANotificationAskNothingUntilTheNextWait) {
  // After a wait returns on a removal or an insertion, repeated presence queries are answered
  // without a frame. After a power-up, or after the next wait, presence asks the reader again, so
  // the frame count grows.
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  const auto wait = CapabilityFunction<PresenceWait>(TAG_IFD_POLLING_THREAD_WITH_TIMEOUT);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);
  auto removed = std::async(std::launch::async, [&] { return wait(kLun, kLongWaitMs); });
  reader().RemoveCard();
  ASSERT_EQ(removed.wait_for(std::chrono::milliseconds(kLongWaitMs / 2)), std::future_status::ready);
  EXPECT_EQ(removed.get(), IFD_SUCCESS);
  auto frames = reader().FramesReceived();
  EXPECT_EQ(d().presence(kLun), IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(d().presence(kLun), IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(reader().FramesReceived(), frames) << "answered from the notification";

  auto back = std::async(std::launch::async, [&] { return wait(kLun, kLongWaitMs); });
  reader().InsertCard();
  ASSERT_EQ(back.wait_for(std::chrono::milliseconds(kLongWaitMs / 2)), std::future_status::ready);
  frames = reader().FramesReceived();
  EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);
  EXPECT_EQ(reader().FramesReceived(), frames);
  Bytes atr;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  frames = reader().FramesReceived();
  EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);
  EXPECT_GT(reader().FramesReceived(), frames) << "after a power request the reader is asked again";
  EXPECT_EQ(wait(kLun, 50), IFD_SUCCESS);
  frames = reader().FramesReceived();
  EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);
  EXPECT_GT(reader().FramesReceived(), frames) << "and after the next wait";
}

// Hanging up during a wait makes the wait return IFD_NO_SUCH_DEVICE. Presence, transmit, power and
// control all report the same. Close still succeeds, and open_ is cleared so TearDown does not
// close the channel again.
TEST_F(DriverTest, ReaderThatHangsUpIsReportedGone) {
  StartReader();
  ASSERT_EQ(Open(), IFD_SUCCESS);
  const auto wait = CapabilityFunction<PresenceWait>(TAG_IFD_POLLING_THREAD_WITH_TIMEOUT);
  ASSERT_NE(wait, nullptr);
  Bytes atr;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  auto waiting = std::async(std::launch::async, [&] { return wait(kLun, kLongWaitMs); });
  reader().HangUp();
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kLongWaitMs / 2)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), IFD_NO_SUCH_DEVICE);
  EXPECT_EQ(d().presence(kLun), IFD_NO_SUCH_DEVICE);
  Bytes answer;
  EXPECT_EQ(Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer), IFD_NO_SUCH_DEVICE);
  EXPECT_EQ(PowerUp(atr), IFD_NO_SUCH_DEVICE);
  Bytes request = kFirmwareVersionRequest;
  DWORD returned = 0;
  EXPECT_EQ(d().control(kLun, kEscape, request.data(), 8, answer.data(), 0, &returned), IFD_NO_SUCH_DEVICE);
  EXPECT_EQ(d().close(kLun), IFD_SUCCESS);
  open_.clear();
}

// Counts the opens of a file (inotify), to see how often the driver tries a
// device that is there but is no terminal.
class OpenCounter {
 public:
  // Opens a non-blocking inotify descriptor that watches only opens of the path. If init fails,
  // ok() is false and Count returns 0, because reading from -1 fails.
  explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;
  // Drains every queued event, so each call counts the opens since the previous call.
  int Count() const {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      // On a non-blocking descriptor an empty queue makes read fail, which ends the count.
      if (n <= 0) return count;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
        // Events vary in size: the fixed header plus len bytes of name. The buffer is aligned so
        // each header can be read in place.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The reader hangs up and, later, comes back on the same path (the link a
// reader.conf names): the driver opens it again by itself, at a measured pace
// meanwhile, and the reader works as before.
TEST_F(DriverTest, ReaderThatHangsUpIsOpenedAgainWhenItComesBack) {
  const std::string link = OpenReaderBehindLink("ifd-reopen");
  ASSERT_FALSE(link.empty()) << "the reader did not start or the channel did not open";
  const auto wait = CapabilityFunction<PresenceWait>(TAG_IFD_POLLING_THREAD_WITH_TIMEOUT);
  ASSERT_NE(wait, nullptr);
  Bytes atr;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);

  auto waiting = std::async(std::launch::async, [&] { return wait(kLun, kLongWaitMs); });
  reader().HangUp();
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kLongWaitMs / 2)), std::future_status::ready);
  // While the device is gone, the wait reports IFD_NO_SUCH_DEVICE, and so does presence.
  EXPECT_EQ(waiting.get(), IFD_NO_SUCH_DEVICE) << "gone while the device is not there";
  EXPECT_EQ(d().presence(kLun), IFD_NO_SUCH_DEVICE);

  // Something that is no reader at the path: every attempt fails, and the
  // attempts keep their pace however often the service asks.
  const std::string fifo = (std::filesystem::path(link).parent_path() / "not-a-terminal").string();
  // create_symlink throws if the path exists, so the link path must be free after the hang-up.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, link);
  OpenCounter opens(fifo);
  ASSERT_TRUE(opens.ok());
  const auto start = Clock::now();
  int queries = 0;
  // Presence is queried as fast as possible for 1200 ms, more than 100 times, to show that
  // frequent queries do not speed up the open attempts.
  while (Clock::now() - start < std::chrono::milliseconds(1200)) {
    EXPECT_EQ(d().presence(kLun), IFD_NO_SUCH_DEVICE);
    ++queries;
  }
  const int attempts = opens.Count();
  EXPECT_GT(queries, 100);
  EXPECT_GE(attempts, 1) << "the path is tried again";
  // 1200 / 500 is 2 in integer division, plus one for an attempt right at the start, giving at
  // most 3 opens.
  EXPECT_LE(attempts, 1200 / 500 + 1) << "at most one attempt in each " << 500 << " ms";
  // The link is removed before ComeBack so the path is free again.
  std::filesystem::remove(link);

  // The reader is back: a presence wait opens the line again and returns.
  ASSERT_TRUE(reader().ComeBack());
  const auto back = Clock::now();
  RESPONSECODE waited = IFD_NO_SUCH_DEVICE;
  // A wait may still return IFD_NO_SUCH_DEVICE, so up to five are tried, stopping at the first
  // success. All of them together must finish within half the long limit.
  for (int round = 0; round < 5 && waited != IFD_SUCCESS; ++round) waited = wait(kLun, kLongWaitMs);
  EXPECT_EQ(waited, IFD_SUCCESS);
  EXPECT_LT(Clock::now() - back, std::chrono::milliseconds(kLongWaitMs / 2));
  EXPECT_TRUE(reader().MonitorOn()) << "notifications on again";
  EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);
  Bytes value;
  ASSERT_EQ(Capability(TAG_IFD_ATR, value), IFD_SUCCESS);
  // The ATR comes back empty, so the card has to be powered again before use.
  EXPECT_TRUE(value.empty()) << "the card is to be powered again";
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  EXPECT_EQ(atr, kAtrT1);
  Bytes answer;
  ASSERT_EQ(Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer), IFD_SUCCESS);
  EXPECT_EQ(answer.size(), 10u);
  auto removed = std::async(std::launch::async, [&] { return wait(kLun, kLongWaitMs); });
  reader().RemoveCard();
  ASSERT_EQ(removed.wait_for(std::chrono::milliseconds(kLongWaitMs / 2)), std::future_status::ready);
  EXPECT_EQ(removed.get(), IFD_SUCCESS);
  EXPECT_EQ(d().presence(kLun), IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(d().close(kLun), IFD_SUCCESS);
  open_.clear();
  // Closing the channel turns monitoring off on the reopened line, just as on the first.
  EXPECT_FALSE(reader().MonitorOn()) << "the line that came back is closed as any";
  reader().Stop();
}

// A reader the service reports removed stays gone, even when its device is
// there again.
TEST_F(DriverTest, RemovedReaderIsNotOpenedAgain) {
  // The device is reported removed before the hang-up. After ComeBack, 1200 ms of presence queries
  // every 50 ms all answer IFD_NO_SUCH_DEVICE, and no frame reaches the reader.
  const std::string link = OpenReaderBehindLink("ifd-removed");
  ASSERT_FALSE(link.empty()) << "the reader did not start or the channel did not open";
  ASSERT_EQ(d().setCapabilities(kLun, TAG_IFD_DEVICE_REMOVED, 0, nullptr), IFD_SUCCESS);
  reader().HangUp();
  const std::uint64_t framesBefore = reader().FramesReceived();
  ASSERT_TRUE(reader().ComeBack());
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(1200)) {
    ASSERT_EQ(d().presence(kLun), IFD_NO_SUCH_DEVICE);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(reader().FramesReceived(), framesBefore) << "nothing sent to the reader that came back";
  reader().Stop();
}

TEST_F(DriverTest, TwoReadersAreServedApart) {
  StartReader();
  // A second emulator with a T0 card on its own device. It is local to the test, so it is closed
  // and stopped here rather than by TearDown.
  auto second = emulator::ReaderEmulator::Start(emulator::Options{.card = emulator::CardKind::kProcessorT0});
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Open(kLun), IFD_SUCCESS);
  std::string device = second->DevicePath();
  ASSERT_EQ(d().createByName(kOtherLun, device.data()), IFD_SUCCESS);
  open_.push_back(kOtherLun);
  Bytes first;
  Bytes other;
  ASSERT_EQ(PowerUp(first, IFD_POWER_UP, kLun), IFD_SUCCESS);
  ASSERT_EQ(PowerUp(other, IFD_POWER_UP, kOtherLun), IFD_SUCCESS);
  EXPECT_EQ(first, kAtrT1);
  // Only inequality is checked for the T0 card's ATR.
  EXPECT_NE(other, first);
  second->RemoveCard();
  // Removing the second reader's card leaves the first reader's card present.
  EXPECT_EQ(d().presence(kLun), IFD_ICC_PRESENT);
  EXPECT_EQ(d().presence(kOtherLun), IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(d().close(kOtherLun), IFD_SUCCESS);
  // kOtherLun was closed above, so it is dropped from open_ and TearDown closes only kLun.
  open_.pop_back();
  second->Stop();
}

}  // namespace
}  // namespace ifd_tests
