// One serial line to one reader, and what the reader's requests keep about
// it: the request lock, the sequence counter, the poll limit, the card state
// and the ATR state.
//
// The link, the exchange and the reader commands work on a Channel handed to
// them. The drop-in library has one (its process-wide state, bridge_state.h);
// the pcscd reader driver has one per reader it serves. Who touches what:
// - the request routines (reader_commands.h) and whoever watches the slot
//   hold the request lock for every exchange with the reader, which guards the
//   sequence counter and the line's traffic;
// - the card state is written by power-on results and by card-change
//   notifications, only by atomic exchange;
// - the ATR state may be cleared by a slot watcher while readers of it run
//   without the request lock, so it has a lock of its own (AtrState) and is
//   read as a whole snapshot.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "bridge/core/slot_view.h"
#include "bridge/core/storage_commands.h"
#include "platform/event.h"

namespace bridge {

inline constexpr std::uint32_t kInitialPollLimit = 200;
inline constexpr std::size_t kAtrStoreSize = 64;

// Card state values.
inline constexpr std::uint32_t kCardAbsent = 0;
inline constexpr std::uint32_t kCardPresent = 1;

// Protocol values of the current protocol and the protocol types: the
// reader's protocol number plus one.
inline constexpr std::uint8_t kProtocolNone = 0;
inline constexpr std::uint8_t kProtocolT0 = 1;  // SCARD_PROTOCOL_T0
inline constexpr std::uint8_t kProtocolT1 = 2;  // SCARD_PROTOCOL_T1

// A consistent copy of the ATR state.
struct AtrSnapshot {
  std::uint8_t protocolTypes = kProtocolNone;
  std::uint8_t currentProtocol = kProtocolNone;
  std::uint8_t atrLength = 0;  // 0: no card powered
  std::array<std::uint8_t, kAtrStoreSize> atr{};

  std::span<const std::uint8_t> Atr() const { return std::span(atr).first(atrLength); }
};

// The ATR of the powered card and its protocol. Guarded by its own mutex,
// never held across an exchange, so it may be taken with or without the
// request lock held.
class AtrState {
 public:
  AtrSnapshot Snapshot() const;
  std::uint8_t AtrLength() const;
  // Protocol types, current protocol and ATR length to 0, ATR store zeroed.
  void Clear();
  // Keeps the ATR of a successful power-on (at most 64 bytes; more is cut).
  // The protocol fields stay as they are.
  void StoreAtr(std::span<const std::uint8_t> atr);
  // Sets the current protocol and the protocol types to the same value.
  void SetProtocol(std::uint8_t protocol);

 private:
  mutable std::mutex mutex_;
  AtrSnapshot value_;  // guarded by mutex_
};

struct Channel {
  // Milliseconds that answer bytes may take to arrive.
  std::atomic<std::uint32_t> pollLimit{kInitialPollLimit};
  // kCardPresent after a successful power-on or a card-inserted notification,
  // kCardAbsent after a failed power-on or a card-removed notification.
  // Changed only with exchange().
  std::atomic<std::uint32_t> cardState{kCardAbsent};
  // Held for the whole of every reader exchange: Wait() takes it, Set() gives
  // it back (RequestLockGuard does both).
  platform::Event requestLock{platform::ResetMode::Automatic, true};
  // Held for the whole of one chained transmit, from its first block to its
  // last answer, so that no other request (another thread's transmit, a
  // status poll) falls between the blocks of a chain the reader is still
  // assembling. A slot watcher only reads and takes just the request lock.
  std::mutex chainLock;
  // Next bSeq; wraps from 255 to 0. Caller holds the request lock.
  std::uint8_t sequenceCounter = 0;
  // Protocol types, current protocol, ATR length and ATR store.
  AtrState atr;
  // The slot as learned from notifications and from every answer.
  SlotView slot;
  // A send of the last exchange did not get its own answer whole (no header
  // in time, an answer refused or cut short): answers to its other sends, or
  // the rest of a refused one, may still be on their way, so the next
  // exchange waits for the line to fall quiet before it sends. Caller holds
  // the request lock.
  bool lineUnsettled = false;
  // The memory-card family chosen by SELECT CARD TYPE for the class-FF
  // storage commands. Guarded by chainLock.
  StorageSelection storage;
};

// Takes a channel's request lock for its lifetime.
class RequestLockGuard {
 public:
  explicit RequestLockGuard(Channel& channel) : channel_(channel) { channel_.requestLock.Wait(); }
  ~RequestLockGuard() { channel_.requestLock.Set(); }
  RequestLockGuard(const RequestLockGuard&) = delete;
  RequestLockGuard& operator=(const RequestLockGuard&) = delete;

 private:
  Channel& channel_;
};

}  // namespace bridge
