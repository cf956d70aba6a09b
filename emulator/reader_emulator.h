// The reader emulator: a VX3170 reader on the far end of a pseudo-terminal.
//
// Start() opens a pseudo-terminal, keeps its own descriptor of the terminal
// end (so that a host closing and reopening the port causes no hang-up) and
// serves request frames on a thread of its own until Stop() or destruction.
// The host opens DevicePath() like a serial port.
//
// Every member function is safe to call from any thread while the emulator
// serves. Settings and faults take effect from the next request frame on;
// faults are "one-shot": each applies to the next answer(s) and is then used
// up. No call blocks for longer than its stated bound.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/card_kind.h"

namespace emulator {

// Reader line speed codes of the set-speed message: 0 = 4800, 1 = 9600,
// 2 = 19200, 3 = 38400 bit/s.
inline constexpr std::uint8_t kSpeedCode38400 = 3;

// The largest command block and answer block the reader can be configured
// for (a block is the data of one transfer frame).
inline constexpr std::size_t kMaxBlockSize = 512;
inline constexpr std::size_t kDefaultCommandBlockSize = 262;
inline constexpr std::size_t kDefaultAnswerBlockSize = 256;
// Longest serial-number text the descriptor memory holds.
inline constexpr std::size_t kMaxSerialNumberLength = 63;

struct Options {
  // The card in the slot at start, and whether it is inserted.
  CardKind card = CardKind::kProcessorT1;
  bool cardInserted = true;

  // Identity kept in the reader's descriptor memory.
  std::uint16_t vendorId = 0x2F1C;
  std::uint16_t productId = 0x3170;
  std::string serialNumber = "QR3170A00042";  // ASCII, at most kMaxSerialNumberLength

  // Firmware version reply: vendor id (the one above), then year (BCD, for
  // example 0x2026), month and day (BCD) and two version bytes.
  std::uint16_t firmwareYear = 0x2026;
  std::uint8_t firmwareMonth = 0x03;
  std::uint8_t firmwareDay = 0x18;
  std::array<std::uint8_t, 2> firmwareVersion = {0x01, 0x30};

  // Largest command block the reader accepts in one transfer frame, and the
  // block size it splits long answers into; 1 .. kMaxBlockSize each.
  std::size_t commandBlockSize = kDefaultCommandBlockSize;
  std::size_t answerBlockSize = kDefaultAnswerBlockSize;

  // Reader line speed at start (speed code 0..3).
  std::uint8_t speedCode = kSpeedCode38400;
  // Send and accept bytes at the emulated line speed (10 bits a byte).
  bool pacing = false;
  // Card-change notifications on from the start (normally the host turns
  // them on with the monitor request).
  bool monitor = false;

  // Card image file (see card_image.h): the start card's state is loaded from
  // it when it exists and saved back after every change. Empty: none. Start()
  // fails with EINVAL when the file is not an image of `card`.
  std::string imageFile = {};
  // The PIN of the emulated SLE4442 (its default is the dialog's preset).
  std::array<std::uint8_t, 3> sle4442Pin = {0xA7, 0x3C, 0x5E};

  // A stable path for the reader's terminal: a symbolic link made to point at
  // it at start (replacing what is there) and again at every ComeBack(), and
  // removed while the reader is hung up or stopped (as a device node goes
  // with its device). Empty: none. Start() fails when the link cannot be
  // made.
  std::string linkPath = {};
};

class ReaderEmulator {
 public:
  // Opens the pseudo-terminal and starts serving. Returns null on failure;
  // `error` (when given) then holds an errno value (EINVAL for bad options).
  static std::unique_ptr<ReaderEmulator> Start(const Options& options, int* error = nullptr);
  ~ReaderEmulator();  // Stops serving (as Stop()).
  ReaderEmulator(const ReaderEmulator&) = delete;
  ReaderEmulator& operator=(const ReaderEmulator&) = delete;

  // The terminal path a host opens ("/dev/pts/N"); a new one after
  // ComeBack(). Not to be read while another thread calls ComeBack().
  const std::string& DevicePath() const;
  // Options::linkPath (empty when none).
  const std::string& LinkPath() const;
  // Ends the serving thread and closes the terminal; safe to repeat.
  void Stop();

  // --- the slot -------------------------------------------------------------
  // Inserting or removing sends a card-change notification when monitoring is
  // on (between answers, never inside one). Inserting a card present already,
  // or removing from an empty slot, changes nothing.
  void InsertCard();
  void RemoveCard();
  // Puts a fresh card of this kind into the slot for its card family (kNone
  // empties the slot for every family); the earlier card of that kind is gone
  // (removal, insertion and family switches keep a card). The card is
  // inserted and unpowered; a change of card while monitoring sends "removed"
  // then "inserted". A fresh SLE4442 has the PIN last set. The image file
  // (Options::imageFile) keeps the start card: once a fresh card of its kind
  // replaces it, the file is no longer written.
  void SelectCard(CardKind kind);
  // A pinned card stays what it is when the host switches the reader to
  // another card family: the switch succeeds but the card then stays mute
  // (power-on fails with card mute). Unpinned, a family switch makes the slot
  // present that family's card.
  void PinCard(bool pinned);
  // Turns card-change notifications on or off as the monitor request does.
  void SetMonitor(bool on);
  // Sets the PIN of the emulated SLE4442 (kept in its security memory).
  void SetSle4442Pin(const std::array<std::uint8_t, 3>& pin);
  // The lasting state of the emulated card of this kind (its SaveState()).
  std::vector<std::uint8_t> CardState(CardKind kind) const;

  // --- line ------------------------------------------------------------------
  void SetPacing(bool on);
  // Changes the block sizes (1 .. kMaxBlockSize each); false, and nothing
  // changed, for a size outside that range.
  bool SetBlockSizes(std::size_t commandBlockSize, std::size_t answerBlockSize);

  // --- faults (each applies to the next answer(s) and is then used up) -------
  // The next `count` answers are not sent at all.
  void DropNextAnswer(int count = 1);
  // The next answer is sent after this delay (bounded at 10 s).
  void DelayNextAnswer(std::chrono::milliseconds delay);
  // The next answer's checksum byte is wrong.
  void CorruptNextChecksum();
  // The next answer carries the sequence number before the request's.
  void AnswerWithOldSequence();
  // The next answer carries another message type than the command expects.
  void AnswerWithWrongType();
  // The next answer's length field disagrees with its data by `delta` bytes
  // (the checksum fits the bytes as sent).
  void AnswerWithWrongLength(int delta = 1);
  // A card-change notification (of the slot's present state) is sent after
  // the next request arrives and before its answer.
  void NotifyDuringNextExchange();
  // The next transfer answer is preceded by `count` time-extension answers.
  void TimeExtensions(int count);
  // The reader refuses the next write of firmware RAM block `index` (its
  // answer status says refused) and keeps the block as it was.
  void RefuseFirmwareBlock(std::size_t index);
  // While on, the reader refuses every get-parameters request (card mute in
  // its answer's status), as a reader that cannot tell the card's protocol;
  // power-on and transfers go on. Stays until turned off.
  void RefuseParameters(bool on);
  // The reader hangs up: the terminal is closed and serving ends.
  void HangUp();
  // A reader that hung up (or was stopped) comes back, as a reader plugged in
  // again: on a new terminal (the link, when there is one, points at it),
  // freshly powered (notifications as Options::monitor, line speed as
  // Options::speedCode, the card unpowered, no fault pending), with the card
  // it had. False, and nothing changed, while it still serves or when no
  // terminal can be opened.
  bool ComeBack();

  // --- what tests observe -----------------------------------------------------
  // Well-formed request frames received (checksum and length correct).
  std::uint64_t FramesReceived() const;
  // Candidate frames given up without an answer (bad checksum, impossible
  // length, stopped halfway): each counts once per byte skipped while the
  // reader looks for the start of the next frame.
  std::uint64_t FramesDropped() const;
  // Bytes taken from the host's end of the line and written to it since the
  // start (garbled or not, frames or not): what crossed the line.
  std::uint64_t BytesReceived() const;
  std::uint64_t BytesSent() const;
  // Waits until at least `count` frames have been received; false on time-out.
  bool WaitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const;
  // The last well-formed request frame, checksum included; empty before one.
  std::vector<std::uint8_t> LastRequest() const;
  // The most recent well-formed request frames, oldest first (at most 64).
  std::vector<std::vector<std::uint8_t>> RecentRequests() const;
  // Line speeds in bit/s: the reader's, and the host's as the terminal says.
  std::uint32_t ReaderSpeed() const;
  std::uint32_t HostSpeed() const;
  bool MonitorOn() const;
  bool CardPowered() const;
  // Reader card family (card type 1..9) and certification mode as last switched.
  std::uint8_t CardFamily() const;
  std::uint16_t CertificationMode() const;
  // The protocol number and protocol data the reader holds now (set-parameters
  // stores what it receives).
  std::uint8_t ProtocolNumber() const;
  std::vector<std::uint8_t> ProtocolData() const;
  // One block of firmware RAM (index 0..7; empty for another index).
  std::vector<std::uint8_t> FirmwareRamBlock(std::size_t index) const;
  // Firmware RAM blocks written since the emulated reader was powered up
  // (started); every accepted block write counts.
  std::uint64_t FirmwareBlocksWritten() const;

 private:
  struct Impl;
  explicit ReaderEmulator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace emulator
