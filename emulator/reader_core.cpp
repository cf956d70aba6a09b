/*
 * Turns each checked request frame into the frames the reader sends back, with no I/O of its own.
 * Handle answers a byte-identical resent frame from memory; otherwise Dispatch routes by message
 * type, after rejecting any slot but 0. The transfer path gathers chained command blocks, runs the
 * card, puts time-extension frames first, then hands the answer out in blocks through
 * NextAnswerBlock. Escape requests go through three code tables (reader, library, family), with
 * fallbacks by code range. Powering on or off, switching the card family and a transfer without a
 * powered card all drop any open command chain and any unsent answer.
 */
#include "emulator/reader_core.h"

#include <algorithm>

#include "emulator/atr.h"
#include "emulator/card_catalog.h"
#include "emulator/ccid_codes.h"
#include "emulator/frame_codec.h"
#include "emulator/reader_identity.h"
#include "wire/orvex_requests.h"

namespace emulator {

namespace {

using orvex::wire::AnswerStatus;
using orvex::wire::RequestCode;

// Code and Type turn the wire enums into the raw bytes that the request tables and the answer
// headers hold.
constexpr std::uint8_t Code(RequestCode code) {
  return static_cast<std::uint8_t>(code);
}
constexpr std::uint8_t Type(ccid::Answer type) {
  return static_cast<std::uint8_t>(type);
}

// The CCID bError of a bad escape header field: its offset in the request
// frame (the escape data start at byte 10).
constexpr std::uint8_t kErrorBadEscapeValue = static_cast<std::uint8_t>(ccid::kOffsetData + orvex::wire::kOffsetValue);
// Codes from here on belong to the card command library (status-first answers).
constexpr std::uint8_t kFirstLibraryCode = 0xA0;
// SpeedOfCode indexes its four-entry table with any code up to this one, so it stays in range only
// while this is at most 3.
constexpr std::uint8_t kLastSpeedCode = orvex::wire::kSpeedCodeLast;
// Certification mode accepts 0 or 1 only.
constexpr std::uint16_t kCertificationModeLast = 1;
// Firmware read and write requests must name this bank in wIndex.
constexpr std::uint16_t kFirmwareBank = 0;
// Requests that name a slot carry it in wIndex; the reader has slot 0 only.
constexpr std::uint16_t kOnlySlot = 0;
// The descriptor memory read takes its count from the low byte of wLength.
constexpr std::uint16_t kDescriptorCountMask = 0x00FF;

// A library answer is always a successful escape answer at the CCID level; its first data byte
// carries the outcome, so an error status still goes out with bStatus "processed".
EscapeOutcome LibraryAnswer(AnswerStatus status, std::span<const std::uint8_t> payload = {}) {
  EscapeOutcome outcome;
  outcome.data.push_back(static_cast<std::uint8_t>(status));
  outcome.data.insert(outcome.data.end(), payload.begin(), payload.end());
  return outcome;
}

// Unlike LibraryAnswer, this makes the whole CCID answer fail with bError set, and it carries no
// data.
EscapeOutcome ReaderFailure(std::uint8_t error) {
  EscapeOutcome outcome;
  outcome.failed = true;
  outcome.error = error;
  return outcome;
}

// Used only for a wrong slot, which is rejected before Dispatch's switch, so the answer type has
// to come from the request type here; any unknown type gets a slot-status answer.
std::uint8_t AnswerTypeFor(std::uint8_t requestType) {
  switch (static_cast<ccid::Request>(requestType)) {
    case ccid::Request::kIccPowerOn:
    case ccid::Request::kXfrBlock:
      return Type(ccid::Answer::kDataBlock);
    case ccid::Request::kGetParameters:
    case ccid::Request::kSetParameters:
      return Type(ccid::Answer::kParameters);
    case ccid::Request::kEscape:
      return Type(ccid::Answer::kEscape);
    case ccid::Request::kSetSpeed:
      return Type(ccid::Answer::kSpeedChanged);
    default:
      return Type(ccid::Answer::kSlotStatus);
  }
}

// wLevelParameter is little-endian: bytes 0x10 0x00 give 0x0010. Callers reach this only after
// Handle has made sure the frame is at least kFrameOverhead long.
std::uint16_t LevelOf(std::span<const std::uint8_t> frame) {
  return static_cast<std::uint16_t>(frame[ccid::kOffsetLevel] | (frame[ccid::kOffsetLevel + 1] << 8));
}

// The data length comes from the frame size, not from the header: a frame exactly kFrameOverhead
// long gives an empty span.
std::span<const std::uint8_t> DataOf(std::span<const std::uint8_t> frame) {
  return frame.subspan(ccid::kOffsetData, frame.size() - ccid::kFrameOverhead);
}

}  // namespace

// Code 2 gives 19200; any code past kLastSpeedCode gives 0 rather than reading past the table.
std::uint32_t SpeedOfCode(std::uint8_t code) {
  static constexpr std::uint32_t kSpeeds[] = {4800, 9600, 19200, 38400};
  return code <= kLastSpeedCode ? kSpeeds[code] : 0;
}

// Descriptor memory and the firmware version are built once from the options; firmware RAM starts
// zero-filled, and the protocol data start as T=0 defaults until a card is powered.
ReaderCore::ReaderCore(const Options& options)
    : slot_(options.card, options.cardInserted),
      commandBlockSize_(options.commandBlockSize),
      answerBlockSize_(options.answerBlockSize),
      speedCode_(options.speedCode),
      monitor_(options.monitor),
      descriptorMemory_(BuildDescriptorMemory(options.vendorId, options.productId, options.serialNumber)),
      firmwareVersion_(BuildFirmwareVersion(options.vendorId, options.firmwareYear, options.firmwareMonth,
                                            options.firmwareDay, options.firmwareVersion)),
      firmwareRam_(kFirmwareRamBlocks * kFirmwareRamBlockSize, 0) {
  // Reader requests answer with bare payload or fail the CCID command.
  readerRequests_ = {
      {Code(RequestCode::kMonitor), &ReaderCore::Monitor},
      {Code(RequestCode::kDescriptorMemoryRead), &ReaderCore::DescriptorMemoryRead},
  };
  // Library requests answer with a status byte, then payload; Escape trims their answers to
  // wLength.
  libraryRequests_ = {
      {Code(RequestCode::kGetFirmwareVersion), &ReaderCore::GetFirmwareVersion},
      {Code(RequestCode::kSwitchCardMode), &ReaderCore::SwitchCardMode},
      {Code(RequestCode::kSwitchCertificationMode), &ReaderCore::SwitchCertificationMode},
      {Code(RequestCode::kFirmwareWrite), &ReaderCore::FirmwareWrite},
      {Code(RequestCode::kFirmwareRead), &ReaderCore::FirmwareRead},
      {Code(RequestCode::kPowerOn), &ReaderCore::LibraryPowerOn},
      {Code(RequestCode::kPowerOff), &ReaderCore::LibraryPowerOff},
      {Code(RequestCode::kGetReaderDescriptor), &ReaderCore::GetReaderDescriptor},
      {Code(RequestCode::kSetBaudRate), &ReaderCore::SetBaudRate},
  };
  // Each family route maps a request code to the card type that serves it; a later route with the
  // same code replaces an earlier one.
  for (const auto& route : FamilyRequestRoutes()) familyRequests_[route.code] = route.cardType;
  protocolData_ = DefaultProtocolData(AtrInfo{}, ccid::kProtocolT0);
}

void ReaderCore::SetBlockSizes(std::size_t command, std::size_t answer) {
  commandBlockSize_ = command;
  answerBlockSize_ = answer;
}

// Returns a copy of one block, or an empty vector for an index past the last block.
std::vector<std::uint8_t> ReaderCore::FirmwareRamBlock(std::size_t index) const {
  if (index >= kFirmwareRamBlocks) return {};
  const auto begin = firmwareRam_.begin() + static_cast<std::ptrdiff_t>(index * kFirmwareRamBlockSize);
  return {begin, begin + static_cast<std::ptrdiff_t>(kFirmwareRamBlockSize)};
}

// The status byte joins "processed" with the slot's current card status; isAnswer is true so
// Handle can remember this frame for a resend.
Outgoing ReaderCore::Answer(std::uint8_t type, std::uint8_t seq, std::uint8_t param,
                            std::span<const std::uint8_t> data) const {
  AnswerFields fields;
  fields.type = type;
  fields.seq = seq;
  fields.status =
      static_cast<std::uint8_t>(ccid::CommandStatus::kProcessed) | static_cast<std::uint8_t>(slot_.Status());
  fields.error = ccid::kErrorNone;
  fields.param = param;
  return Outgoing{BuildAnswer(fields, data), std::chrono::milliseconds{0}, true};
}

// A failed answer carries no data and leaves param at its default.
Outgoing ReaderCore::Failed(std::uint8_t type, std::uint8_t seq, std::uint8_t error) const {
  AnswerFields fields;
  fields.type = type;
  fields.seq = seq;
  fields.status = static_cast<std::uint8_t>(ccid::CommandStatus::kFailed) | static_cast<std::uint8_t>(slot_.Status());
  fields.error = error;
  return Outgoing{BuildAnswer(fields, {}), std::chrono::milliseconds{0}, true};
}

Outgoing ReaderCore::NoSuchSlot(std::span<const std::uint8_t> frame) const {
  // A slot the reader does not have holds no card, whatever slot 0 holds;
  // the answer names the slot the request named.
  AnswerFields fields;
  // The type comes from the request itself because the frame never reached a handler.
  fields.type = AnswerTypeFor(frame[ccid::kOffsetType]);
  fields.seq = frame[ccid::kOffsetSeq];
  fields.slot = frame[ccid::kOffsetSlot];
  fields.status =
      static_cast<std::uint8_t>(ccid::CommandStatus::kFailed) | static_cast<std::uint8_t>(ccid::CardStatus::kAbsent);
  fields.error = ccid::kErrorBadSlot;
  return Outgoing{BuildAnswer(fields, {}), std::chrono::milliseconds{0}, true};
}

CoreReply ReaderCore::One(Outgoing answer) const {
  CoreReply reply;
  reply.frames.push_back(std::move(answer));
  return reply;
}

// A frame shorter than the header gives no frames and changes nothing remembered. A frame equal
// byte for byte to the last one, sequence number included, gets the remembered answer without the
// command running again; time extensions are not replayed.
CoreReply ReaderCore::Handle(std::span<const std::uint8_t> frame) {
  if (frame.size() < ccid::kFrameOverhead) return {};
  if (!lastAnswer_.empty() && std::equal(frame.begin(), frame.end(), lastFrame_.begin(), lastFrame_.end())) {
    return One(Outgoing{lastAnswer_, std::chrono::milliseconds{0}, true});
  }
  CoreReply reply = Dispatch(frame);
  // The frame is recorded after Dispatch, and only the last frame flagged isAnswer is kept, so a
  // resend never repeats time extensions.
  lastFrame_.assign(frame.begin(), frame.end());
  lastAnswer_.clear();
  for (const auto& out : reply.frames) {
    if (out.isAnswer) lastAnswer_ = out.bytes;
  }
  return reply;
}

CoreReply ReaderCore::Dispatch(std::span<const std::uint8_t> frame) {
  const std::uint8_t type = frame[ccid::kOffsetType];
  const std::uint8_t seq = frame[ccid::kOffsetSeq];
  // The slot is checked before the type, so any request to another slot fails with kErrorBadSlot,
  // unknown types included.
  if (frame[ccid::kOffsetSlot] != 0) return One(NoSuchSlot(frame));
  switch (static_cast<ccid::Request>(type)) {
    case ccid::Request::kIccPowerOn:
      return PowerOn(frame);
    case ccid::Request::kIccPowerOff:
      return PowerOff(frame);
    case ccid::Request::kGetSlotStatus:
      return SlotStatus(frame);
    case ccid::Request::kXfrBlock:
      return Transfer(frame);
    case ccid::Request::kGetParameters:
      return GetParameters(frame);
    case ccid::Request::kSetParameters:
      return SetParameters(frame);
    case ccid::Request::kEscape:
      return Escape(frame);
    case ccid::Request::kSetSpeed:
      return SetSpeed(frame);
  }
  // Message types outside the switch fall through to here.
  return One(Failed(Type(ccid::Answer::kSlotStatus), seq, ccid::kErrorCommandNotSupported));
}

void ReaderCore::LoadDefaultParameters(const CardModel& card) {
  // An ATR that does not parse is treated as default AtrInfo; any first protocol other than T=1
  // leads to T=0.
  const auto info = ParseAtr(card.Atr()).value_or(AtrInfo{});
  protocolNumber_ = info.firstProtocol == ccid::kProtocolT1 ? ccid::kProtocolT1 : ccid::kProtocolT0;
  protocolData_ = DefaultProtocolData(info, protocolNumber_);
}

CoreReply ReaderCore::PowerOn(std::span<const std::uint8_t> frame) {
  const std::uint8_t seq = frame[ccid::kOffsetSeq];
  const std::uint8_t answer = Type(ccid::Answer::kDataBlock);
  // Power-on takes no data: the frame must be exactly the header.
  if (frame.size() != ccid::kFrameOverhead) return One(Failed(answer, seq, ccid::kErrorBadLength));
  if (frame[ccid::kOffsetSpecific] > ccid::kPowerSelectLast) {
    return One(Failed(answer, seq, ccid::kErrorBadSpecific));
  }
  // Chain state is dropped before powering, so nothing from an earlier session survives even when
  // no card answers.
  commandChainOpen_ = false;
  pendingAnswer_.clear();
  CardModel* card = slot_.PowerOn();
  if (!card) return One(Failed(answer, seq, ccid::kErrorIccMute));
  LoadDefaultParameters(*card);
  return One(Answer(answer, seq, static_cast<std::uint8_t>(ccid::Chain::kBeginsAndEnds), card->Atr()));
}

CoreReply ReaderCore::PowerOff(std::span<const std::uint8_t> frame) {
  const std::uint8_t seq = frame[ccid::kOffsetSeq];
  const std::uint8_t answer = Type(ccid::Answer::kSlotStatus);
  if (frame.size() != ccid::kFrameOverhead) return One(Failed(answer, seq, ccid::kErrorBadLength));
  slot_.PowerOff();
  commandChainOpen_ = false;
  pendingAnswer_.clear();
  return One(Answer(answer, seq, ccid::kClockRunning, {}));
}

CoreReply ReaderCore::SlotStatus(std::span<const std::uint8_t> frame) {
  const std::uint8_t seq = frame[ccid::kOffsetSeq];
  const std::uint8_t answer = Type(ccid::Answer::kSlotStatus);
  if (frame.size() != ccid::kFrameOverhead) return One(Failed(answer, seq, ccid::kErrorBadLength));
  return One(Answer(answer, seq, ccid::kClockRunning, {}));
}

CoreReply ReaderCore::GetParameters(std::span<const std::uint8_t> frame) {
  const std::uint8_t seq = frame[ccid::kOffsetSeq];
  const std::uint8_t answer = Type(ccid::Answer::kParameters);
  if (frame.size() != ccid::kFrameOverhead) return One(Failed(answer, seq, ccid::kErrorBadLength));
  // refuseParameters_ makes even a present, answering card look mute to get-parameters.
  if (!slot_.Present() || slot_.Mute() || refuseParameters_) return One(Failed(answer, seq, ccid::kErrorIccMute));
  return One(Answer(answer, seq, protocolNumber_, protocolData_));
}

CoreReply ReaderCore::SetParameters(std::span<const std::uint8_t> frame) {
  const std::uint8_t seq = frame[ccid::kOffsetSeq];
  const std::uint8_t answer = Type(ccid::Answer::kParameters);
  const std::uint8_t protocol = frame[ccid::kOffsetSpecific];
  const auto data = DataOf(frame);
  // The frame length is not checked here: the data span's size is what gets validated below.
  if (!slot_.Present() || slot_.Mute()) return One(Failed(answer, seq, ccid::kErrorIccMute));
  if (protocol != ccid::kProtocolT0 && protocol != ccid::kProtocolT1) {
    return One(Failed(answer, seq, ccid::kErrorBadSpecific));
  }
  // T=0 takes 5 bytes of protocol data and T=1 takes 7. Hosts that lay out
  // 7 bytes whatever the protocol are served too: the reader keeps the T=0
  // structure from the first 5.
  const std::size_t needed = protocol == ccid::kProtocolT1 ? ccid::kProtocolDataSizeT1 : ccid::kProtocolDataSizeT0;
  // For example T=0 with 7 bytes passes (5 kept), T=1 with 5 bytes fails, and any protocol with 8
  // bytes fails.
  if (data.size() < needed || data.size() > ccid::kProtocolDataSizeT1) {
    return One(Failed(answer, seq, ccid::kErrorBadLength));
  }
  // The offered-protocol check applies only to a powered processor card; with no powered card, or
  // another interface, any T=0 or T=1 request is taken.
  if (CardModel* card = slot_.PoweredCard()) {
    const auto info = ParseAtr(card->Atr()).value_or(AtrInfo{});
    const bool offered = protocol == ccid::kProtocolT1 ? info.offersT1 : info.offersT0;
    if (card->Interface() == CardInterface::kProcessor && !offered) {
      return One(Failed(answer, seq, ccid::kErrorBadSpecific));
    }
  }
  protocolNumber_ = protocol;
  // Only the bytes the protocol needs are kept, so the answer echoes 5 bytes for T=0 even if 7
  // came in.
  protocolData_.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(needed));
  return One(Answer(answer, seq, protocolNumber_, protocolData_));
}

CoreReply ReaderCore::SetSpeed(std::span<const std::uint8_t> frame) {
  const std::uint8_t seq = frame[ccid::kOffsetSeq];
  const std::uint8_t answer = Type(ccid::Answer::kSpeedChanged);
  const std::uint8_t code = frame[ccid::kOffsetSpecific];
  if (frame.size() != ccid::kFrameOverhead) return One(Failed(answer, seq, ccid::kErrorBadLength));
  if (code > kLastSpeedCode) return One(Failed(answer, seq, ccid::kErrorBadSpecific));
  // The answer goes out at the old speed; speedCodeAfter tells the caller to switch after sending
  // it, and speedCode_ itself is left to SetSpeedCode.
  CoreReply reply = One(Answer(answer, seq, 0, {}));
  reply.speedCodeAfter = code;
  return reply;
}

CoreReply ReaderCore::Transfer(std::span<const std::uint8_t> frame) {
  const std::uint8_t seq = frame[ccid::kOffsetSeq];
  const std::uint8_t answer = Type(ccid::Answer::kDataBlock);
  const auto data = DataOf(frame);
  CardModel* card = slot_.PoweredCard();
  // With no powered card any open chain and unsent answer are dropped, whatever the level.
  if (!card) {
    commandChainOpen_ = false;
    pendingAnswer_.clear();
    return One(Failed(answer, seq, ccid::kErrorIccMute));
  }
  // The block limit applies to every block, answer-continuation blocks included.
  if (data.size() > commandBlockSize_) return One(Failed(answer, seq, ccid::kErrorBadLength));
  const auto chainAnswer = [&](ccid::Chain chain) {
    return One(Answer(answer, seq, static_cast<std::uint8_t>(chain), {}));
  };
  switch (static_cast<ccid::Level>(LevelOf(frame))) {
    case ccid::Level::kBeginsAndEnds:
      commandChainOpen_ = false;
      return RunCommand(seq, *card, data);
    case ccid::Level::kBegins:
      // Starting a new chained command throws away any answer not yet fetched. A single-block
      // command needs no such line because RunCommand overwrites pendingAnswer_.
      pendingAnswer_.clear();
      commandChainOpen_ = true;
      chainedCommand_.assign(data.begin(), data.end());
      return chainAnswer(ccid::Chain::kExpectMore);
    case ccid::Level::kContinues:
    case ccid::Level::kEnds: {
      if (!commandChainOpen_) return One(Failed(answer, seq, ccid::kErrorBadLevel));
      // The whole chain is dropped once it would pass the limit: 65000 bytes gathered plus a
      // 600-byte block makes 65600 > 65544, so the chain fails and a later continuation gets
      // kErrorBadLevel.
      if (chainedCommand_.size() + data.size() > kMaxChainedCommand) {
        commandChainOpen_ = false;
        chainedCommand_.clear();
        return One(Failed(answer, seq, ccid::kErrorBadLength));
      }
      chainedCommand_.insert(chainedCommand_.end(), data.begin(), data.end());
      if (static_cast<ccid::Level>(LevelOf(frame)) == ccid::Level::kContinues) {
        return chainAnswer(ccid::Chain::kExpectMore);
      }
      commandChainOpen_ = false;
      // Moving out and then clearing leaves chainedCommand_ empty for the next chain, whatever
      // state the move left it in.
      const std::vector<std::uint8_t> command = std::move(chainedCommand_);
      chainedCommand_.clear();
      return RunCommand(seq, *card, command);
    }
    case ccid::Level::kContinueAnswer:
      // A request for the next answer block must carry no data, and only works while part of an
      // answer is still unsent.
      if (!data.empty()) return One(Failed(answer, seq, ccid::kErrorBadLength));
      if (pendingAnswer_.empty()) return One(Failed(answer, seq, ccid::kErrorBadLevel));
      return NextAnswerBlock(seq);
  }
  return One(Failed(answer, seq, ccid::kErrorBadLevel));
}

// Card time extensions and injected ones add up; the injected ones are used up by this one
// command. For a card reporting 2 extensions the reply is three frames: two extension frames and
// then the first answer block, each 20 ms after the one before.
CoreReply ReaderCore::RunCommand(std::uint8_t seq, CardModel& card, std::span<const std::uint8_t> command) {
  CardResponse response = card.Transfer(command);
  CoreReply reply;
  const int extensions = response.timeExtensions + extraTimeExtensions_;
  extraTimeExtensions_ = 0;
  for (int i = 0; i < extensions; ++i) {
    AnswerFields fields;
    fields.type = Type(ccid::Answer::kDataBlock);
    fields.seq = seq;
    fields.status =
        static_cast<std::uint8_t>(ccid::CommandStatus::kTimeExtension) | static_cast<std::uint8_t>(slot_.Status());
    // In a time-extension answer the bError field carries the waiting-time multiplier, not an
    // error.
    fields.error = ccid::kTimeExtensionMultiplier;
    reply.frames.push_back(Outgoing{BuildAnswer(fields, {}), kTimeExtensionInterval, false});
  }
  // The whole card answer is stored and the count of sent bytes reset, so NextAnswerBlock starts
  // at the beginning. An empty answer still gives one begins-and-ends block with no data.
  pendingAnswer_ = std::move(response.bytes);
  pendingAnswerSent_ = 0;
  CoreReply first = NextAnswerBlock(seq);
  if (extensions > 0) first.frames.front().delayBefore = kTimeExtensionInterval;
  reply.frames.push_back(std::move(first.frames.front()));
  return reply;
}

// The chain code comes from whether this block is first and whether it is last. With 256-byte
// blocks a 600-byte answer goes out as 256 (begins), 256 (continues) and 88 (ends); an answer of
// 256 bytes or fewer goes as one begins-and-ends block.
CoreReply ReaderCore::NextAnswerBlock(std::uint8_t seq) {
  const bool first = pendingAnswerSent_ == 0;
  const std::size_t left = pendingAnswer_.size() - pendingAnswerSent_;
  const std::size_t count = std::min(left, answerBlockSize_);
  const bool last = count == left;
  ccid::Chain chain = ccid::Chain::kBeginsAndEnds;
  if (first && !last) chain = ccid::Chain::kBegins;
  if (!first && !last) chain = ccid::Chain::kContinues;
  if (!first && last) chain = ccid::Chain::kEnds;
  const auto part = std::span<const std::uint8_t>(pendingAnswer_).subspan(pendingAnswerSent_, count);
  CoreReply reply = One(Answer(Type(ccid::Answer::kDataBlock), seq, static_cast<std::uint8_t>(chain), part));
  pendingAnswerSent_ += count;
  // After the last block the stored answer is cleared, so a further continuation request fails
  // with kErrorBadLevel.
  if (last) {
    pendingAnswer_.clear();
    pendingAnswerSent_ = 0;
  }
  return reply;
}

CoreReply ReaderCore::Escape(std::span<const std::uint8_t> frame) {
  const std::uint8_t seq = frame[ccid::kOffsetSeq];
  const std::uint8_t answer = Type(ccid::Answer::kEscape);
  const auto request = ParseEscapeRequest(DataOf(frame));
  // An escape payload that does not parse as a request fails as an unsupported command.
  if (!request) return One(Failed(answer, seq, ccid::kErrorCommandNotSupported));
  EscapeOutcome outcome;
  // Lookup order matters: reader codes, then library codes, then family codes. An unknown code at
  // or above 0xA0 gets a library-style bad-request status; below that the CCID command fails.
  if (auto it = readerRequests_.find(request->code); it != readerRequests_.end()) {
    outcome = (this->*(it->second))(*request);
  } else if (auto lib = libraryRequests_.find(request->code); lib != libraryRequests_.end()) {
    outcome = (this->*(lib->second))(*request);
    // A request without data names in wLength the most payload bytes it
    // wants after the status byte; the reader sends no more (as a USB device
    // answers a control read).
    if (request->data.empty() && outcome.data.size() > 1 + static_cast<std::size_t>(request->length)) {
      outcome.data.resize(1 + static_cast<std::size_t>(request->length));
    }
  } else if (auto fam = familyRequests_.find(request->code); fam != familyRequests_.end()) {
    outcome = FamilyRequestFor(fam->second, *request);
  } else if (request->code >= kFirstLibraryCode) {
    outcome = LibraryAnswer(AnswerStatus::kBadRequest);
  } else {
    outcome = ReaderFailure(ccid::kErrorCommandNotSupported);
  }
  if (outcome.failed) return One(Failed(answer, seq, outcome.error));
  CoreReply reply = One(Answer(answer, seq, 0, outcome.data));
  // Only SetBaudRate sets speedCodeAfter; as with SetSpeed the line changes after this answer is
  // sent.
  reply.speedCodeAfter = outcome.speedCodeAfter;
  return reply;
}

EscapeOutcome ReaderCore::Monitor(const EscapeRequest& request) {
  // Any non-zero wValue turns monitoring on; the answer carries no data.
  monitor_ = request.value != 0;
  return {};
}

// Unlike GetReaderDescriptor, an out-of-range read fails the whole CCID command. The check is
// written so no sum can overflow: with 64 bytes of memory, offset 60 and count 8, 8 > 4 fails;
// offset 64 with count 0 gives an empty answer.
EscapeOutcome ReaderCore::DescriptorMemoryRead(const EscapeRequest& request) {
  const std::size_t offset = request.value;
  const std::size_t count = request.length & kDescriptorCountMask;
  if (offset > descriptorMemory_.size() || count > descriptorMemory_.size() - offset) {
    return ReaderFailure(kErrorBadEscapeValue);
  }
  EscapeOutcome outcome;
  outcome.data.assign(descriptorMemory_.begin() + static_cast<std::ptrdiff_t>(offset),
                      descriptorMemory_.begin() + static_cast<std::ptrdiff_t>(offset + count));
  return outcome;
}

EscapeOutcome ReaderCore::GetFirmwareVersion(const EscapeRequest& request) {
  // Every library request that names a slot must name slot 0.
  if (request.index != kOnlySlot) return LibraryAnswer(AnswerStatus::kBadParameter);
  return LibraryAnswer(AnswerStatus::kOk, firmwareVersion_);
}

EscapeOutcome ReaderCore::SwitchCardMode(const EscapeRequest& request) {
  if (request.index != kOnlySlot || request.value < kCardTypeFirst || request.value > kCardTypeLast) {
    return LibraryAnswer(AnswerStatus::kBadParameter);
  }
  // A family switch drops chained state because the slot's card may now be a different one.
  slot_.SwitchFamily(static_cast<std::uint8_t>(request.value));
  commandChainOpen_ = false;
  pendingAnswer_.clear();
  return LibraryAnswer(AnswerStatus::kOk);
}

EscapeOutcome ReaderCore::SwitchCertificationMode(const EscapeRequest& request) {
  if (request.value > kCertificationModeLast) return LibraryAnswer(AnswerStatus::kBadParameter);
  certificationMode_ = request.value;
  return LibraryAnswer(AnswerStatus::kOk);
}

EscapeOutcome ReaderCore::FirmwareWrite(const EscapeRequest& request) {
  // The data length must equal wLength exactly; wValue is the block number and wIndex the bank.
  if (request.data.size() != request.length) return LibraryAnswer(AnswerStatus::kBadRequest);
  if (request.value >= kFirmwareRamBlocks || request.index != kFirmwareBank || request.length > kFirmwareRamBlockSize) {
    return LibraryAnswer(AnswerStatus::kBadParameter);
  }
  // The refusal is one-shot and tied to a block number: writes to other blocks go through and
  // leave it armed, and the refused write leaves RAM and the counter as they were.
  if (refusedFirmwareBlock_ == request.value) {
    refusedFirmwareBlock_.reset();
    return LibraryAnswer(AnswerStatus::kCardRefused);
  }
  // A write shorter than a block changes only its first bytes; the rest of the block keeps its old
  // contents.
  std::copy(request.data.begin(), request.data.end(),
            firmwareRam_.begin() + static_cast<std::ptrdiff_t>(request.value * kFirmwareRamBlockSize));
  ++firmwareBlocksWritten_;
  return LibraryAnswer(AnswerStatus::kOk);
}

EscapeOutcome ReaderCore::FirmwareRead(const EscapeRequest& request) {
  if (request.value >= kFirmwareRamBlocks || request.index != kFirmwareBank || request.length > kFirmwareRamBlockSize) {
    return LibraryAnswer(AnswerStatus::kBadParameter);
  }
  const auto begin = firmwareRam_.begin() + static_cast<std::ptrdiff_t>(request.value * kFirmwareRamBlockSize);
  // Returns the first wLength bytes of the block; wLength 0 gives the status byte alone.
  return LibraryAnswer(AnswerStatus::kOk, std::span<const std::uint8_t>(&*begin, request.length));
}

// Mirrors the CCID power-on, but reports a missing card as a kNoCard status instead of a failed
// command.
EscapeOutcome ReaderCore::LibraryPowerOn(const EscapeRequest& request) {
  if (request.index != kOnlySlot) return LibraryAnswer(AnswerStatus::kBadParameter);
  commandChainOpen_ = false;
  pendingAnswer_.clear();
  CardModel* card = slot_.PowerOn();
  if (!card) return LibraryAnswer(AnswerStatus::kNoCard);
  LoadDefaultParameters(*card);
  return LibraryAnswer(AnswerStatus::kOk, card->Atr());
}

EscapeOutcome ReaderCore::LibraryPowerOff(const EscapeRequest& request) {
  if (request.index != kOnlySlot) return LibraryAnswer(AnswerStatus::kBadParameter);
  slot_.PowerOff();
  commandChainOpen_ = false;
  pendingAnswer_.clear();
  return LibraryAnswer(AnswerStatus::kOk);
}

EscapeOutcome ReaderCore::GetReaderDescriptor(const EscapeRequest& request) {
  const std::size_t offset = request.value;
  if (request.index != kOnlySlot || offset >= descriptorMemory_.size()) {
    return LibraryAnswer(AnswerStatus::kBadParameter);
  }
  // A range that runs past the end of the memory gets what there is.
  const std::size_t count = std::min<std::size_t>(request.length, descriptorMemory_.size() - offset);
  return LibraryAnswer(AnswerStatus::kOk, std::span<const std::uint8_t>(descriptorMemory_).subspan(offset, count));
}

EscapeOutcome ReaderCore::SetBaudRate(const EscapeRequest& request) {
  // Same code range as the CCID set-speed request, reported as a status instead of bError.
  if (request.index != kOnlySlot || request.value > kLastSpeedCode) {
    return LibraryAnswer(AnswerStatus::kBadParameter);
  }
  EscapeOutcome outcome = LibraryAnswer(AnswerStatus::kOk);
  outcome.speedCodeAfter = static_cast<std::uint8_t>(request.value);
  return outcome;
}

// The slot's chosen family must match the code's family (else kWrongMode), and a present card must
// be of that family (else kNoCard). The card's status and payload go back as a library-style
// answer, so these requests never fail at the CCID level.
EscapeOutcome ReaderCore::FamilyRequestFor(std::uint8_t cardType, const EscapeRequest& request) {
  if (slot_.Family() != cardType) return LibraryAnswer(AnswerStatus::kWrongMode);
  CardModel* card = slot_.PresentCard();
  if (!card || CardTypeOf(card->Kind()) != cardType) return LibraryAnswer(AnswerStatus::kNoCard);
  FamilyRequest familyRequest{request.code, request.value, request.index, request.length, request.data};
  FamilyAnswer answer = card->HandleFamilyRequest(familyRequest);
  EscapeOutcome outcome;
  outcome.data.push_back(answer.status);
  outcome.data.insert(outcome.data.end(), answer.payload.begin(), answer.payload.end());
  return outcome;
}

}  // namespace emulator
