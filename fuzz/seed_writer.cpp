// Writes the seed corpora of the fuzz targets: valid exchanges and texts built
// with the project's own frame builders (the emulator's answers and
// notifications, the bridge's request frames, the library's escape requests),
// laid out in each target's input fields. scripts/fuzz --seeds runs it; the
// output is committed under fuzz/corpus/.
//
//   fuzz_seed_writer OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/frame.h"
#include "emulator/ccid_codes.h"
#include "emulator/frame_codec.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/input_layouts.h"
#include "orvexemv/escape_frame.h"
#include "wire/orvex_requests.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzz::InputWriter;
namespace ccid = emulator::ccid;
namespace wire = orvex::wire;

// The output folder taken from the command line. main sets it before any seed function runs, and
// Write puts every target's folder under it.
std::filesystem::path g_root;
// Counts the calls to Write so that main can report how many seeds it produced.
int g_written = 0;

// Each target gets its own subfolder, created on first use; create_directories does nothing when
// the folder already exists. The file is named "seed-" plus the seed name and opened with trunc,
// so running the writer again replaces a seed of the same name instead of appending to it. Binary
// mode keeps every byte as given.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::filesystem::path folder = g_root / target;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / ("seed-" + name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ++g_written;
}

// Joins the parts in order into one buffer. The seeds use it to deliver several frames in one
// segment, for example a notification followed by the power-on answer.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Reorders the arguments into BuildAnswer's header list: type, seq, status, error, param, then a
// trailing 0. Status and error default to 0, so only the failure seeds pass them.
Bytes Answer(ccid::Answer type, std::uint8_t seq, std::uint8_t param, const Bytes& data = {}, std::uint8_t status = 0,
             std::uint8_t error = 0) {
  return emulator::BuildAnswer({static_cast<std::uint8_t>(type), seq, status, error, param, 0}, data);
}

// ---- bridge_answers_fuzz ------------------------------------------------------

constexpr auto kPowerOn = fuzz::BridgeOperation::kPowerOn;
constexpr auto kPowerOnIntoStore = fuzz::BridgeOperation::kPowerOnIntoStore;
constexpr auto kPowerOff = fuzz::BridgeOperation::kPowerOff;
constexpr auto kXfrBlock = fuzz::BridgeOperation::kXfrBlock;
constexpr auto kGetParameters = fuzz::BridgeOperation::kGetParameters;
constexpr auto kSetParameters = fuzz::BridgeOperation::kSetParameters;
constexpr auto kEscape = fuzz::BridgeOperation::kEscape;
constexpr auto kSetSpeed = fuzz::BridgeOperation::kSetSpeed;
constexpr auto kSetMonitor = fuzz::BridgeOperation::kSetMonitor;
constexpr auto kTransmitChained = fuzz::BridgeOperation::kTransmitChained;
constexpr auto kChecksOnly = fuzz::BridgeOperation::kChecksOnly;

// One request of a bridge_answers_fuzz input. BridgeSeed writes its fields in this order, as Byte,
// Byte, U16, U16.
struct BridgeRequest {
  fuzz::BridgeOperation operation;
  std::uint8_t argument;
  std::uint16_t commandSize;
  std::uint16_t capacity;
};

// Lays out a bridge_answers_fuzz input in this order: the request count minus one, six bytes per
// request, the hang-up byte, then each answer segment. Every caller passes at least one request.
void BridgeSeed(const std::string& name, const std::vector<BridgeRequest>& requests, bool hangUp,
                const std::vector<Bytes>& segments) {
  InputWriter input;
  // With four requests, as in "power-on-parameters-transfer", this byte is 3; with one request it
  // is 0.
  input.Byte(static_cast<std::uint8_t>(requests.size() - 1));
  for (const BridgeRequest& request : requests) {
    input.Byte(static_cast<std::uint8_t>(request.operation))
        .Byte(request.argument)
        .U16(request.commandSize)
        .U16(request.capacity);
  }
  input.Byte(hangUp ? 1 : 0);
  // Segments are counted, so an empty segment still takes up a field. The seeds use a leading
  // empty segment, and empty segments as silence in "transfer-after-silence".
  for (const Bytes& segment : segments) input.Counted(segment);
  Write("bridge_answers_fuzz", name, input.bytes());
}

// The single-request form, wrapping its arguments into a one-element request list.
void BridgeSeed(const std::string& name, fuzz::BridgeOperation operation, std::uint8_t argument,
                std::uint16_t commandSize, std::uint16_t capacity, bool hangUp, const std::vector<Bytes>& segments) {
  BridgeSeed(name, {{operation, argument, commandSize, capacity}}, hangUp, segments);
}

// Each seed pairs one operation, or a short run of them, with the answers the line delivers, one
// segment per delivery.
void BridgeSeeds() {
  const Bytes atr = {0x3B, 0x02, 0x14, 0x50};
  const Bytes ok = {0x90, 0x00};
  const Bytes protocolData = {0x11, 0x10, 0x00, 0x00, 0x00, 0x20, 0xFE};
  const Bytes notice = emulator::BuildNotification(ccid::kSlotInserted);
  const auto dataBlock = ccid::Answer::kDataBlock;

  // A capacity of 64 holds the 4-byte ATR.
  BridgeSeed("power-on", kPowerOn, 0, 0, 64, false, {{}, Answer(dataBlock, 0, 0, atr)});
  // The capacity of 2 is smaller than the 4-byte ATR, and the line hangs up afterwards.
  BridgeSeed("power-on-short-buffer", kPowerOn, 0, 0, 2, true, {{}, Answer(dataBlock, 0, 0, atr)});
  // The first segment holds the notification alone; the second holds another notification with the
  // ATR answer behind it in the same delivery.
  BridgeSeed("power-on-store-after-notice", kPowerOnIntoStore, 0, 0, 0, false,
             {notice, Concat({notice, Answer(dataBlock, 0, 0, atr)})});
  BridgeSeed("power-on-mute", kPowerOn, 0, 0, 64, false, {{}, Answer(dataBlock, 0, 0, {}, 0x42, 0xFE)});
  BridgeSeed("power-off", kPowerOff, 0, 0, 0, false, {{}, Answer(ccid::Answer::kSlotStatus, 0, 0)});
  BridgeSeed("transfer", kXfrBlock, 0, 5, 256, false, {{}, Answer(dataBlock, 0, 0, ok)});
  // Two answers carrying status 0x80 and error 1 come before the real answer, all three in one
  // segment.
  BridgeSeed("transfer-time-extensions", kXfrBlock, 0, 5, 256, false,
             {{},
              Concat({Answer(dataBlock, 0, 0, {}, 0x80, 1), Answer(dataBlock, 0, 0, {}, 0x80, 1),
                      Answer(dataBlock, 0, 0, ok)})});
  BridgeSeed("transfer-reader-failure", kXfrBlock, 0, 5, 256, false, {{}, Answer(dataBlock, 0, 0, {}, 0x41, 0xFE)});
  // Silence, then the answer to the same sequence number sent again.
  BridgeSeed("transfer-after-silence", kXfrBlock, 0, 5, 256, false, {{}, {}, Answer(dataBlock, 0, 0, ok)});
  // An answer cut in two: its rest comes after a second send.
  const Bytes split = Answer(dataBlock, 0, 0, ok);
  // The first 6 bytes of the answer arrive in one segment and the remaining bytes in the next.
  BridgeSeed("transfer-split", kXfrBlock, 0, 5, 256, false,
             {{}, Bytes(split.begin(), split.begin() + 6), Bytes(split.begin() + 6, split.end())});
  // 300 data bytes against a capacity of 512.
  Bytes longAnswer = Answer(dataBlock, 0, 0, Bytes(300, 0x55));
  BridgeSeed("transfer-too-long", kXfrBlock, 0, 5, 512, false, {{}, longAnswer});
  // The length field is overwritten with 1 while the answer carries 2 data bytes. RefreshChecksum
  // then recomputes the checksum, so the length is the only field that disagrees. Answers with
  // sequence numbers 1 and 2 follow it.
  Bytes wrongLength = Answer(dataBlock, 0, 0, ok);
  wrongLength[ccid::kOffsetLength] = 1;
  emulator::RefreshChecksum(wrongLength);
  BridgeSeed("transfer-wrong-length", kXfrBlock, 0, 5, 256, false,
             {{}, wrongLength, Answer(dataBlock, 1, 0, ok), Answer(dataBlock, 2, 0, ok)});
  BridgeSeed("get-parameters", kGetParameters, 0, 0, 16, false,
             {{}, Answer(ccid::Answer::kParameters, 0, 1, protocolData)});
  BridgeSeed("set-parameters", kSetParameters, 1, 0, 16, false,
             {{}, Answer(ccid::Answer::kParameters, 0, 1, protocolData)});
  BridgeSeed("escape", kEscape, 0, 8, 64, false,
             {{}, Answer(ccid::Answer::kEscape, 0, 0, {0x00, 0x2F, 0x1C, 0x20, 0x26, 0x03, 0x18, 0x01, 0x30})});
  // An answer carrying sequence number 0xFF comes before the one carrying 1.
  BridgeSeed("escape-old-sequence", kEscape, 0, 8, 64, false,
             {{}, Answer(ccid::Answer::kEscape, 0xFF, 0, {0x00}), Answer(ccid::Answer::kEscape, 1, 0, {0x00})});
  BridgeSeed("monitor", kSetMonitor, 1, 0, 0, false, {{}, Answer(ccid::Answer::kEscape, 0, 0)});
  BridgeSeed("set-speed", kSetSpeed, 3, 0, 0, false, {{}, Answer(ccid::Answer::kSpeedChanged, 0, 0)});
  // A command of three blocks, then an answer in two.
  BridgeSeed("transmit-chained", kTransmitChained, 0, 600, 1024, false,
             {{},
              Answer(dataBlock, 0, 0x10),
              Answer(dataBlock, 1, 0x10),
              Answer(dataBlock, 2, 0x01, Bytes(256, 0x61)),
              Answer(dataBlock, 3, 0x02, Bytes(40, 0x62))});
  // A chained transmit with a 5-byte command, followed by a hang-up.
  BridgeSeed("transmit-short", kTransmitChained, 0, 5, 64, true, {{}, Answer(dataBlock, 0, 0, ok)});
  // A connection's first requests, one after the other on the same line, one
  // answer late.
  BridgeSeed("power-on-parameters-transfer",
             {{kPowerOnIntoStore, 0, 0, 0}, {kGetParameters, 0, 0, 16}, {kXfrBlock, 0, 5, 256}, {kPowerOff, 0, 0, 0}},
             false,
             {{},
              Answer(dataBlock, 0, 0, atr),
              Answer(ccid::Answer::kParameters, 1, 1, protocolData),
              Answer(dataBlock, 2, 0, ok),
              Answer(ccid::Answer::kSlotStatus, 3, 0)});
  // Two escape requests meet three empty segments. Answers to sequences 0 and 2 then arrive
  // together in one segment, and the answer to 3 comes after them.
  BridgeSeed("late-answer-meets-next-request", {{kEscape, 0, 8, 64}, {kEscape, 0, 8, 64}}, false,
             {{},
              {},
              {},
              Concat({Answer(ccid::Answer::kEscape, 0, 0, {0x00}), Answer(ccid::Answer::kEscape, 2, 0, {0x00})}),
              Answer(ccid::Answer::kEscape, 3, 0, {0x00})});
  // These seeds have no leading empty segment; the only segment is the checked frame itself.
  BridgeSeed("checks", kChecksOnly, 0, 0, 0, false, {Answer(dataBlock, 0, 0, ok)});
  BridgeSeed("checks-notice", kChecksOnly, 0, 0, 0, false, {notice});
}

// ---- emulator_host_fuzz ---------------------------------------------------------

using fuzz::HostEvent;
constexpr auto kRawBytes = HostEvent::kRawBytes;
constexpr auto kFrame = HostEvent::kFrame;
constexpr auto kStall = HostEvent::kStall;
constexpr auto kInsert = HostEvent::kInsert;
constexpr auto kRemove = HostEvent::kRemove;
constexpr auto kSelect = HostEvent::kSelect;
constexpr auto kPin = HostEvent::kPin;
constexpr auto kTimeExtensions = HostEvent::kTimeExtensions;
// Builds an emulator_host_fuzz input. The constructor writes a 4-byte header: kind, flags, then
// two zero bytes. Each method appends one event and returns the seed so calls can be chained;
// Write stores the result.
class HostSeed {
 public:
  HostSeed(std::uint8_t kind, std::uint8_t flags) { input_.Byte(kind).Byte(flags).Byte(0).Byte(0); }
  // A frame event is written as the kFrame byte, the message type, a zero byte, the sequence
  // number, each specific byte, and then the counted data.
  HostSeed& Frame(bridge::frame::MessageType type, std::uint8_t seq, bridge::frame::Specific specific,
                  const Bytes& data = {}) {
    input_.Byte(static_cast<std::uint8_t>(kFrame)).Byte(static_cast<std::uint8_t>(type)).Byte(0).Byte(seq);
    for (const std::uint8_t b : specific) input_.Byte(b);
    input_.Counted(data);
    return *this;
  }
  // Bytes as the host's own frame builder makes them, behind some garbage.
  HostSeed& Raw(const Bytes& bytes) {
    input_.Byte(static_cast<std::uint8_t>(kRawBytes)).Counted(bytes);
    return *this;
  }
  HostSeed& Event(HostEvent event) {
    input_.Byte(static_cast<std::uint8_t>(event));
    return *this;
  }
  HostSeed& Event(HostEvent event, std::uint8_t field) {
    input_.Byte(static_cast<std::uint8_t>(event)).Byte(field);
    return *this;
  }
  // The leading :: reaches the file-level Write, which this member's own name would otherwise
  // hide.
  void Write(const std::string& name) { ::Write("emulator_host_fuzz", name, input_.bytes()); }

 private:
  InputWriter input_;
};

// The buffer is exactly the header size plus the data, and BuildRequest fills it from the code,
// value, index and length.
Bytes Escape(wire::RequestCode code, std::uint16_t value, std::uint16_t index, std::uint16_t length,
             const Bytes& data = {}) {
  Bytes request(wire::kHeaderSize + data.size());
  orvex::BuildRequest(request, {code, value, index, length}, data);
  return request;
}

// The buffer is first sized for the frame overhead plus the data, then trimmed to the length
// BuildRequest reports.
Bytes HostFrame(bridge::frame::MessageType type, std::uint8_t seq, bridge::frame::Specific specific,
                const Bytes& data) {
  Bytes frame(bridge::frame::kFrameOverhead + data.size());
  frame.resize(bridge::frame::BuildRequest(frame, type, seq, specific, data));
  return frame;
}

void EmulatorSeeds() {
  using bridge::frame::MessageType;
  // Used as the flags byte of HostSeed's header.
  constexpr std::uint8_t kInsertedAndMonitor = 3;
  const Bytes selectApdu = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10, 0x00};
  const Bytes challenge = {0x00, 0x84, 0x00, 0x00, 0x08};

  // Kinds 1 to 3 each get the same five-frame session, written as "processor-session-1" to "-3".
  for (std::uint8_t kind = 1; kind <= 3; ++kind) {
    HostSeed(kind, kInsertedAndMonitor)
        .Frame(MessageType::kIccPowerOn, 0, {0, 0, 0})
        .Frame(MessageType::kGetParameters, 1, {0, 0, 0})
        .Frame(MessageType::kXfrBlock, 2, {0, 0, 0}, selectApdu)
        .Frame(MessageType::kXfrBlock, 3, {0, 0, 0}, challenge)
        .Frame(MessageType::kIccPowerOff, 4, {0, 0, 0})
        .Write("processor-session-" + std::to_string(kind));
  }
  // The card's commands, with what T=0 keeps for GET RESPONSE.
  HostSeed(1, 1)
      .Frame(MessageType::kIccPowerOn, 0, {0, 0, 0})
      .Frame(MessageType::kXfrBlock, 1, {0, 0, 0}, Concat({selectApdu, {0x00}}))
      .Frame(MessageType::kXfrBlock, 2, {0, 0, 0}, {0x00, 0xC0, 0x00, 0x00, 0x00})
      .Frame(MessageType::kXfrBlock, 3, {0, 0, 0}, {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00})
      .Frame(MessageType::kXfrBlock, 4, {0, 0, 0}, {0xA0, 0xC0, 0x00, 0x00, 0x10})
      .Frame(MessageType::kXfrBlock, 5, {0, 0, 0}, {0x00, 0xB0, 0x00, 0x00, 0x10})
      .Frame(MessageType::kXfrBlock, 6, {0, 0, 0}, {0x00, 0xD6, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04})
      .Frame(MessageType::kXfrBlock, 7, {0, 0, 0}, {0x00, 0x88, 0x00, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x00})
      .Write("processor-commands-t0");
  // The time-extension event, with field 2, is placed between setting the parameters and the
  // transfer it applies to.
  HostSeed(2, kInsertedAndMonitor)
      .Frame(MessageType::kIccPowerOn, 0, {0, 0, 0})
      .Frame(MessageType::kSetParameters, 1, {1, 0, 0}, {0x11, 0x10, 0x00, 0x00, 0x00, 0x20, 0xFE})
      .Event(kTimeExtensions, 2)
      .Frame(MessageType::kXfrBlock, 2, {0, 0, 0}, challenge)
      .Write("parameters-and-time-extensions");
  // A long command in three blocks, then its answer asked for in parts.
  HostSeed(2, 1)
      .Frame(MessageType::kIccPowerOn, 0, {0, 0, 0})
      .Frame(MessageType::kXfrBlock, 1, {0, 1, 0}, Bytes(262, 0x01))
      .Frame(MessageType::kXfrBlock, 2, {0, 3, 0}, Bytes(262, 0x02))
      .Frame(MessageType::kXfrBlock, 3, {0, 2, 0}, Bytes(76, 0x03))
      .Frame(MessageType::kXfrBlock, 4, {0, 0x10, 0}, {})
      .Write("chained-command");
  // The sequence numbers rise from 0 to 11, one per frame.
  HostSeed(2, 1)
      .Frame(MessageType::kEscape, 0, {0, 0, 0}, Escape(wire::RequestCode::kMonitor, 1, 0, 0))
      .Frame(MessageType::kEscape, 1, {0, 0, 0}, Escape(wire::RequestCode::kDescriptorMemoryRead, 0, 0, 18))
      .Frame(MessageType::kEscape, 2, {0, 0, 0}, Escape(wire::RequestCode::kGetFirmwareVersion, 0, 0, 8))
      .Frame(MessageType::kEscape, 3, {0, 0, 0}, Escape(wire::RequestCode::kSwitchCardMode, 1, 0, 0))
      .Frame(MessageType::kEscape, 4, {0, 0, 0}, Escape(wire::RequestCode::kSwitchCertificationMode, 1, 0, 0))
      .Frame(MessageType::kEscape, 5, {0, 0, 0}, Escape(wire::RequestCode::kFirmwareWrite, 1, 0, 16, Bytes(16, 0x5A)))
      .Frame(MessageType::kEscape, 6, {0, 0, 0}, Escape(wire::RequestCode::kFirmwareRead, 1, 0, 16))
      .Frame(MessageType::kEscape, 7, {0, 0, 0}, Escape(wire::RequestCode::kPowerOn, 0, 0, 256))
      .Frame(MessageType::kEscape, 8, {0, 0, 0}, Escape(wire::RequestCode::kPowerOff, 0, 0, 0))
      .Frame(MessageType::kEscape, 9, {0, 0, 0}, Escape(wire::RequestCode::kGetReaderDescriptor, 4, 0, 32))
      .Frame(MessageType::kEscape, 10, {0, 0, 0}, Escape(wire::RequestCode::kSetBaudRate, 3, 0, 0))
      .Frame(MessageType::kSetSpeed, 11, {3, 0, 0})
      .Write("escape-requests");
  // Family requests of every range, to a reader switched to each family.
  HostSeed family(2, 1);
  // One counter runs through both loops, so every frame in this seed gets its own sequence number.
  std::uint8_t seq = 0;
  // Each card type adds two frames: a switch to that family, then a power-on.
  for (std::uint8_t cardType = 1; cardType <= wire::kCardTypeLast; ++cardType) {
    family.Frame(MessageType::kEscape, seq++, {0, 0, 0}, Escape(wire::RequestCode::kSwitchCardMode, cardType, 0, 0));
    family.Frame(MessageType::kIccPowerOn, seq++, {0, 0, 0});
  }
  // The codes visited are 0xB0, 0xB8, and so on up to 0xF0, nine in all; the next step, 0xF8, is
  // past 0xF7 and ends the loop.
  for (unsigned code = 0xB0; code <= 0xF7; code += 8) {
    family.Frame(MessageType::kEscape, seq++, {0, 0, 0}, Escape(static_cast<wire::RequestCode>(code), 0, 0, 16));
  }
  family.Write("family-requests");
  // The host's own frames behind garbage, cut across two deliveries, and a
  // frame given up halfway.
  const Bytes powerOn = HostFrame(MessageType::kIccPowerOn, 0, {0, 0, 0}, {});
  const Bytes transfer = HostFrame(MessageType::kXfrBlock, 1, {0, 0, 0}, challenge);
  // The first delivery holds three garbage bytes, the whole power-on frame and the first 7 bytes
  // of the transfer. The second holds the rest of the transfer. The third repeats the transfer's
  // first 4 bytes, and a stall follows them.
  HostSeed(2, 1)
      .Raw(Concat({{0xFF, 0x6F, 0x00}, powerOn, Bytes(transfer.begin(), transfer.begin() + 7)}))
      .Raw(Bytes(transfer.begin() + 7, transfer.end()))
      .Raw(Bytes(transfer.begin(), transfer.begin() + 4))
      .Event(kStall)
      .Write("raw-line");
  // A power-on is sent, then the card is removed before the transfer and inserted again. The last
  // two power-ons repeat sequence number 3.
  HostSeed(2, 3)
      .Frame(MessageType::kIccPowerOn, 0, {0, 0, 0})
      .Event(kRemove)
      .Frame(MessageType::kXfrBlock, 1, {0, 0, 0}, challenge)
      .Event(kInsert)
      .Event(kSelect, 1)
      .Event(kPin, 1)
      .Frame(MessageType::kEscape, 2, {0, 0, 0}, Escape(wire::RequestCode::kSwitchCardMode, 4, 0, 0))
      .Frame(MessageType::kIccPowerOn, 3, {0, 0, 0})
      .Frame(MessageType::kIccPowerOn, 3, {0, 0, 0})
      .Write("slot-changes");
}

// ---- orvex_answers_fuzz ---------------------------------------------------------

void OrvexSeed(const std::string& name, std::uint8_t row, std::uint16_t a, std::uint16_t b, std::uint16_t c,
               std::uint8_t d, const std::vector<Bytes>& answers) {
  // Lays out an orvex_answers_fuzz input: the row byte, three U16 arguments and one byte. Each
  // answer then follows as two zero bytes, a zero U16 and the counted answer.
  InputWriter input;
  input.Byte(row).U16(a).U16(b).U16(c).Byte(d);
  for (const Bytes& answer : answers) input.Byte(0).Byte(0).U16(0).Counted(answer);
  Write("orvex_answers_fuzz", name, input.bytes());
}

void OrvexSeeds() {
  // Rows of orvex_answers_fuzz.cpp's kEntryPoints and kAnswerLayouts.
  OrvexSeed("dll-version", 0, 8, 0, 0, 0, {});
  OrvexSeed("firmware-version", 1, 8, 0, 0, 0, {{0x00, 0x2F, 0x1C, 0x20, 0x26, 0x03, 0x18, 0x01, 0x30}});
  OrvexSeed("firmware-write", 2, 16, 0, 1, 0, {{0x00}});
  OrvexSeed("switch-card-mode", 3, 0, 0, 0, 4, {{0x00}});
  OrvexSeed("switch-certification", 4, 0, 1, 0, 0, {{0x03}});
  // A 17-byte answer: a leading 0 followed by 16 bytes of 0x5A, matching the 16 requested.
  Bytes block(17, 0x5A);
  block[0] = 0;
  OrvexSeed("firmware-read", 5, 16, 0, 1, 0, {block});
  OrvexSeed("power-on", 6, 64, 0, 0, 0, {{0x00, 0x3B, 0x02, 0x14, 0x50}});
  OrvexSeed("power-off", 7, 0, 0, 0, 0, {{0x02}});
  OrvexSeed("reader-descriptor", 8, 32, 4, 0, 0, {Bytes(20, 0x00)});
  OrvexSeed("set-baud-rate", 9, 0, 0, 0, 3, {{0x00}});
  OrvexSeed("layout-firmware-version", fuzz::kFirstAnswerLayoutRow + 1, 0, 0, 0, 0, {{0x00, 1, 2, 3, 4, 5, 6, 7, 8}});

  // The memory-card rows, one or two per family: a good answer of the size asked.
  const auto okAnswer = [](std::size_t payload) {
    // The answer holds a leading 0 followed by the payload, so okAnswer(32) is 33 bytes, the first
    // 0 and the rest 0x3C.
    Bytes answer(1 + payload, 0x3C);
    answer[0] = 0;
    return answer;
  };
  OrvexSeed("sle4442-read-main", 10, 32, 0, 0, 0, {okAnswer(32)});
  OrvexSeed("sle4442-update-main", 11, 0, 0x5540, 0, 0, {okAnswer(0)});
  // This row is given two answers, both the same size.
  OrvexSeed("at24c-read", 19, 64, 0, 0, 0x50, {okAnswer(64), okAnswer(64)});
  OrvexSeed("at24c-write", 18, 16, 0, 0x0800, 0x50, {okAnswer(0), okAnswer(0)});
  OrvexSeed("sle4428-read9", 25, 16, 0, 16, 0, {okAnswer(32)});
  OrvexSeed("sle4428-read8", 26, 16, 0, 16, 0, {okAnswer(16)});
  OrvexSeed("at88sc1608-read-user", 32, 16, 0, 0, 0, {okAnswer(16)});
  OrvexSeed("at88sc1608-raw", 39, 64, 3, 0x00B2, 0, {okAnswer(16)});
  OrvexSeed("at45d041-page-read", 40, 16, 0, 0x5200, 0, {okAnswer(16)});
  OrvexSeed("at88sc102-bytes-read", 53, 16, 0, 0, 0, {okAnswer(16)});
  OrvexSeed("at88sc102-get-address", 49, 0, 0, 0, 0, {okAnswer(2)});
  OrvexSeed("sle6636-read-memory", 58, 16, 0x0800, 0, 0, {okAnswer(8)});
  OrvexSeed("sle6636-read-counters", 60, 5, 0, 0, 0, {okAnswer(5)});
}

// ---- texts ------------------------------------------------------------------------

Bytes TextBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

void TextSeeds() {
  // The settings text uses CRLF line ends and a blank line between its two sections.
  const std::string settings =
      "[SETTING]\r\nBaudRate=38400\r\nbBaudSel=3\r\nComNumber=1\r\nMonitorCard=1\r\nTimeOut=200\r\n\r\n"
      "[PORTS]\r\nCOM1=/dev/pts/7\r\n";
  // Writes the section, key and value as counted fields. The content follows with no count, since
  // profile_text_fuzz reads it as the rest of the input.
  const auto profile = [&](const std::string& name, std::string_view section, std::string_view key,
                           std::string_view value, std::string_view content) {
    InputWriter input;
    input.Counted(TextBytes(section)).Counted(TextBytes(key)).Counted(TextBytes(value)).Bytes(TextBytes(content));
    Write("profile_text_fuzz", name, input.bytes());
  };
  profile("settings-rewrite", "SETTING", "BaudRate", "9600", settings);
  // The section name's case differs from the file's, the key is not in the file, and the existing
  // line has blanks around '=' and a trailing comment.
  profile("settings-new-key", "setting", "TimeOut", "50", "[Setting]\nBaudRate = 38400 ; speed\n");
  profile("ports-new-section", "PORTS", "COM3", "/dev/ttyUSB0", "; comment\n[SETTING]\nComNumber=3");
  profile("empty-file", "SETTING", "MonitorCard", "0", "");

  // Lays out a bridge_settings_fuzz input: the read-only byte, the port byte, then the content to
  // the end.
  const auto settingsFile = [](const std::string& name, bool readOnly, std::uint8_t port, std::string_view content) {
    InputWriter input;
    input.Byte(readOnly ? 1 : 0).Byte(port).Bytes(TextBytes(content));
    Write("bridge_settings_fuzz", name, input.bytes());
  };
  settingsFile("written-by-the-application", false, 1, settings);
  settingsFile("read-only", true, 1, settings);
  settingsFile("no-setting-section", false, 3, "[PORTS]\nCOM3=/dev/ttyUSB0");
  // Mixes section-name cases, a leading blank, a number followed by a letter, a negative number,
  // an empty value and a value above 255.
  settingsFile("odd-values", false, 0,
               "[setting]\n  comnumber = 2x\nBaudRate=-1\nTimeOut=\n[SETTING]\nMonitorCard=257\n");
  settingsFile("empty", false, 2, "");

  // Lays out a hex_text_fuzz input: a U16 capacity, then the text to the end.
  const auto hex = [](const std::string& name, std::uint16_t capacity, std::string_view text) {
    InputWriter input;
    input.U16(capacity).Bytes(TextBytes(text));
    Write("hex_text_fuzz", name, input.bytes());
  };
  hex("apdu", 261, "00 84 00 00 08");
  hex("odd-digits", 4, "123\r\n4567 89A");
  // Six bytes of digits against a capacity of 2.
  hex("short-buffer", 2, "3B 02 14 50 90 00");
  hex("letters", 16, "fF gZ 0x1F");
}

}  // namespace

// Exits with 2 and a usage line unless exactly one argument, the output folder, is given.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  // The root must be set before any seed function runs, because Write builds every path under it.
  g_root = argv[1];
  BridgeSeeds();
  EmulatorSeeds();
  OrvexSeeds();
  TextSeeds();
  // Reports the number of Write calls together with the folder they went under.
  std::printf("%d seeds written under %s\n", g_written, argv[1]);
  return 0;
}
