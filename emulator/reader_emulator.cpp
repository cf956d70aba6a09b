#include "emulator/reader_emulator.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "emulator/card_image.h"
#include "emulator/ccid_codes.h"
#include "emulator/frame_assembler.h"
#include "emulator/frame_codec.h"
#include "emulator/line.h"
#include "emulator/reader_core.h"
#include "emulator/sle4442_card.h"

namespace emulator {

namespace {

using Clock = std::chrono::steady_clock;

// How long the serving thread waits for input before it looks at its queue
// of notifications and at the stop flag again.
constexpr int kPollSliceMs = 10;
// The serving thread's timer slack while it keeps a paced line's byte times.
constexpr unsigned long kPacingTimerSlackNs = 1000;
// A partial frame that gets no further byte for this long is given up: the
// host stopped halfway or the bytes were line noise.
constexpr auto kInterByteTimeout = std::chrono::milliseconds(200);
// Bound on writing one frame when the host does not read.
constexpr auto kWriteTimeout = std::chrono::milliseconds(2000);
constexpr auto kMaxDelay = std::chrono::milliseconds(10000);
constexpr std::size_t kRecentRequests = 64;
// Card changes faster than the host reads: the oldest notices beyond this are
// not kept (a real reader has a small queue too).
constexpr std::size_t kMaxQueuedNotifications = 64;
constexpr std::size_t kReadChunk = 512;
constexpr std::uint32_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr int kMaxCount = 1000;
// Flipping every bit of the checksum byte can never leave it right.
constexpr std::uint8_t kChecksumFlip = 0xFF;

struct PendingFaults {
  int drop = 0;
  std::chrono::milliseconds delay{0};
  bool corruptChecksum = false;
  bool oldSequence = false;
  bool wrongType = false;
  int lengthDelta = 0;
  bool notifyDuringExchange = false;
};

// Line time of `bytes` bytes at `speed` bit/s.
Clock::duration LineTime(std::size_t bytes, std::uint32_t speed) {
  if (speed == 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(
      static_cast<std::int64_t>(bytes) * kBitsPerByte * 1000000 / static_cast<std::int64_t>(speed)));
}

void ApplyFaults(const PendingFaults& faults, std::vector<std::uint8_t>& frame) {
  if (frame.size() < ccid::kFrameOverhead) return;
  bool changed = false;
  if (faults.oldSequence) {
    frame[ccid::kOffsetSeq] = static_cast<std::uint8_t>(frame[ccid::kOffsetSeq] - 1);
    changed = true;
  }
  if (faults.wrongType) {
    const auto dataBlock = static_cast<std::uint8_t>(ccid::Answer::kDataBlock);
    const auto slotStatus = static_cast<std::uint8_t>(ccid::Answer::kSlotStatus);
    frame[ccid::kOffsetType] = frame[ccid::kOffsetType] == dataBlock ? slotStatus : dataBlock;
    changed = true;
  }
  if (faults.lengthDelta != 0) {
    const std::uint32_t length = ReadLengthField(frame) + static_cast<std::uint32_t>(faults.lengthDelta);
    for (std::size_t i = 0; i < 4; ++i) {
      frame[ccid::kOffsetLength + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    changed = true;
  }
  if (changed) RefreshChecksum(frame);
  if (faults.corruptChecksum) frame.back() = static_cast<std::uint8_t>(frame.back() ^ kChecksumFlip);
}

bool ValidOptions(const Options& o) {
  return o.commandBlockSize >= 1 && o.commandBlockSize <= kMaxBlockSize && o.answerBlockSize >= 1 &&
         o.answerBlockSize <= kMaxBlockSize && o.serialNumber.size() <= kMaxSerialNumberLength &&
         SpeedOfCode(o.speedCode) != 0;
}

// Points `link` at `target`, replacing what is there in one step (a host
// opening the link meanwhile meets the old one or the new one, never none).
bool PointLink(const std::string& link, const std::string& target) {
  std::error_code error;
  const std::filesystem::path temporary = link + ".new";
  std::filesystem::remove(temporary, error);
  std::filesystem::create_symlink(target, temporary, error);
  if (error) return false;
  std::filesystem::rename(temporary, link, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

// Removes `link` when it still points at `target` (another reader may have
// taken the path over since).
void RemoveLinkTo(const std::string& link, const std::string& target) {
  std::error_code error;
  if (std::filesystem::read_symlink(link, error) == target && !error) std::filesystem::remove(link, error);
}

}  // namespace

struct ReaderEmulator::Impl {
  explicit Impl(const Options& o) : core(o), pacing(o.pacing), options(o) {}
  ~Impl() {
    if (wake >= 0) ::close(wake);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // --- shared state, guarded by `mutex` ---
  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // frames received, stop
  ReaderCore core;
  PendingFaults faults;
  std::deque<std::uint8_t> notifications;  // slot states waiting to be sent
  bool pacing;
  bool stopping = false;
  std::uint64_t framesReceived = 0;
  std::uint64_t framesDropped = 0;
  std::deque<std::vector<std::uint8_t>> recent;
  // The card image file and the card it keeps (the start card: the slot's
  // card of imageKind until a `card` choice brings a fresh one of that kind);
  // the state last written.
  std::string imageFile;
  CardKind imageKind = CardKind::kNone;
  std::uint32_t imageFreshCards = 0;
  std::vector<std::uint8_t> savedState;
  // The PIN every SLE4442 this reader makes starts with.
  std::array<std::uint8_t, 3> sle4442Pin{};
  // What the reader is at power-up (ComeBack() returns to it).
  const Options options;

  // --- owned by the serving thread while it runs ---
  PtyLine line;
  std::string path;
  // Paced line: when the last byte taken from the host has crossed (the
  // host-to-reader direction), and when the last byte sent lands at the host
  // (reader-to-host); the line carries both directions at once.
  Clock::time_point lineFreeAt{};
  Clock::time_point sendFreeAt{};
  // Bytes taken from the host and written to it since the start.
  std::atomic<std::uint64_t> bytesReceived{0};
  std::atomic<std::uint64_t> bytesSent{0};
  std::thread thread;
  std::mutex stopMutex;  // serialises Stop()
  // Wakes the serving thread from its wait for host bytes when a card-change
  // notification is queued, so that it goes out at once, as a reader sends it.
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

  // Caller holds `mutex`. Writes the image when the card's state changed; a
  // failed write is tried again after the next change.
  void SaveImageIfChanged() {
    if (imageFile.empty() || core.slot().FreshCards(imageKind) != imageFreshCards) return;
    CardModel* card = core.slot().CardOfKind(imageKind);
    if (card == nullptr) return;
    std::vector<std::uint8_t> state = card->SaveState();
    if (state == savedState) return;
    if (SaveCardImage(imageFile, *card)) savedState = std::move(state);
  }

  void QueueNotifications(const std::vector<std::uint8_t>& states) {
    if (!core.MonitorOn()) return;
    for (std::uint8_t state : states) {
      if (notifications.size() >= kMaxQueuedNotifications) notifications.pop_front();
      notifications.push_back(state);
    }
    if (!states.empty() && wake >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }
  }

  // Sleeps until `until` or until asked to stop; false when stopping.
  bool SleepUntil(Clock::time_point until) {
    std::unique_lock lock(mutex);
    return !changed.wait_until(lock, until, [this] { return stopping; });
  }

  bool Stopping() const {
    std::lock_guard lock(mutex);
    return stopping;
  }

  struct LineState {
    std::uint32_t readerSpeed = 0;
    bool paced = false;
  };
  // Caller holds `mutex`.
  LineState LineNowLocked() const { return {SpeedOfCode(core.SpeedCode()), pacing}; }
  LineState LineNow() const {
    std::lock_guard lock(mutex);
    return LineNowLocked();
  }

  // Writes one frame at the reader's speed `line` had; garbled when the
  // host's speed differs. Paced, the frame starts on the line at `earliest`
  // (the moment the request it answers had crossed, or now for a frame that
  // answers none) or when the frame before it has landed, whichever is
  // later, and byte k lands ten bit times k + 1 after that start: the
  // serving thread's own wake-up and work after the request crossed stand
  // for no line time and add none. A byte is never written before its time.
  void Send(std::vector<std::uint8_t> bytes, const LineState& lineState, Clock::time_point earliest) {
    const std::uint32_t readerSpeed = lineState.readerSpeed;
    const bool paced = lineState.paced;
    if (line.HostSpeed() != readerSpeed) {
      for (auto& b : bytes) b = GarbleByte(b);
    }
    const auto deadline = Clock::now() + kWriteTimeout;
    const auto start = std::max(earliest, sendFreeAt);
    if (paced) sendFreeAt = start + LineTime(bytes.size(), readerSpeed);
    std::size_t written = 0;
    while (written < bytes.size()) {
      if (Stopping() || Clock::now() > deadline) return;
      std::size_t chunk = bytes.size() - written;
      if (paced) {
        // A byte is there for the host once its ten bit times have passed.
        chunk = 1;
        if (!SleepUntil(start + LineTime(written + 1, readerSpeed))) return;
      }
      // Counted before the write and corrected after it: the host may read
      // the bytes, and ask for the count, before this thread runs again.
      bytesSent += chunk;
      const ssize_t n = ::write(line.master(), bytes.data() + written, chunk);
      const std::size_t taken = n > 0 ? static_cast<std::size_t>(n) : 0;
      bytesSent -= chunk - taken;
      if (taken > 0) {
        written += taken;
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      pollfd pfd{line.master(), POLLOUT, 0};
      ::poll(&pfd, 1, kPollSliceMs);
    }
  }

  void SendNotifications() {
    while (true) {
      std::uint8_t state = 0;
      {
        std::lock_guard lock(mutex);
        if (notifications.empty()) return;
        state = notifications.front();
        notifications.pop_front();
        if (!core.MonitorOn()) continue;
      }
      Send(BuildNotification(state), LineNow(), Clock::now());
    }
  }

  // `crossed`: when the request's last byte had crossed the paced line.
  void HandleFrame(const std::vector<std::uint8_t>& frame, Clock::time_point crossed) {
    CoreReply reply;
    PendingFaults applied;
    std::optional<std::uint8_t> midExchange;
    LineState lineState;  // the whole answer goes out at the speed the request came in
    {
      std::lock_guard lock(mutex);
      ++framesReceived;
      recent.push_back(frame);
      if (recent.size() > kRecentRequests) recent.pop_front();
      if (faults.notifyDuringExchange) {
        midExchange = core.slot().Present() ? ccid::kSlotInserted : ccid::kSlotRemoved;
      }
      lineState = LineNowLocked();
      reply = core.Handle(frame);
      SaveImageIfChanged();
      // A speed switch takes effect once the answer is out; the host cannot
      // send at the new speed before it has the answer.
      if (reply.speedCodeAfter) core.SetSpeedCode(*reply.speedCodeAfter);
      // Faults apply to this answer; only the count of answers to drop
      // outlives it.
      applied = faults;
      applied.drop = faults.drop > 0 ? 1 : 0;
      const int dropsLeft = std::max(0, faults.drop - 1);
      faults = PendingFaults{};
      faults.drop = dropsLeft;
    }
    changed.notify_all();
    // A delayed frame starts when its delay is over; the others follow the
    // request (and each other) on the line.
    Clock::time_point earliest = crossed;
    if (midExchange) Send(BuildNotification(*midExchange), lineState, earliest);
    if (applied.delay.count() > 0) {
      if (!SleepUntil(Clock::now() + applied.delay)) return;
      earliest = Clock::now();
    }
    for (auto& out : reply.frames) {
      if (out.delayBefore.count() > 0) {
        if (!SleepUntil(Clock::now() + out.delayBefore)) return;
        earliest = Clock::now();
      }
      if (out.isAnswer) {
        if (applied.drop > 0) continue;
        ApplyFaults(applied, out.bytes);
      }
      Send(std::move(out.bytes), lineState, earliest);
    }
  }

  // Takes bytes from the line: garbled when the speeds differ, and at line
  // pace when pacing is on. False when the line failed.
  bool Receive(FrameAssembler& assembler, Clock::time_point& lastByte) {
    pollfd fds[2] = {{line.master(), POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, wake >= 0 ? 2 : 1, kPollSliceMs);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
    }
    const pollfd& pfd = fds[0];
    if (ready <= 0 || !(pfd.revents & (POLLIN | POLLHUP | POLLERR))) return true;
    std::uint8_t buffer[kReadChunk];
    const std::size_t room = std::min(sizeof buffer, assembler.Room());
    if (room == 0) return true;
    const ssize_t n = ::read(line.master(), buffer, room);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return true;
      // No host end open at the moment (cannot happen while our own
      // descriptor is open, but never spin on it).
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
      return true;
    }
    if (n == 0) return true;
    bytesReceived += static_cast<std::uint64_t>(n);
    const auto [readerSpeed, paced] = LineNow();
    const auto bytes = std::span<std::uint8_t>(buffer, static_cast<std::size_t>(n));
    if (line.HostSpeed() != readerSpeed) {
      for (auto& b : bytes) b = GarbleByte(b);
    }
    if (paced) {
      lineFreeAt = std::max(lineFreeAt, Clock::now()) + LineTime(bytes.size(), readerSpeed);
      if (!SleepUntil(lineFreeAt)) return false;
    } else {
      lineFreeAt = Clock::now();
    }
    assembler.Push(bytes);
    lastByte = Clock::now();
    return true;
  }

  void Serve() {
    pthread_setname_np(pthread_self(), "reader-emulator");
    // With pacing on, this thread keeps the line's byte times; the default
    // timer slack (50 us a sleep) would make every paced frame late.
    prctl(PR_SET_TIMERSLACK, kPacingTimerSlackNs);
    FrameAssembler assembler(kMaxBlockSize);
    Clock::time_point lastByte = Clock::now();
    std::vector<std::uint8_t> frame;
    while (!Stopping()) {
      if (assembler.Empty()) SendNotifications();
      if (!Receive(assembler, lastByte)) break;
      const bool stale = !assembler.Empty() && Clock::now() - lastByte > kInterByteTimeout;
      while (true) {
        const AssembleResult result = assembler.Next(frame);
        if (result == AssembleResult::kFrame) {
          HandleFrame(frame, lineFreeAt);
          continue;
        }
        if (result == AssembleResult::kDroppedByte) {
          std::lock_guard lock(mutex);
          ++framesDropped;
          continue;
        }
        if (!stale || assembler.Empty()) break;
        assembler.DropFront();
        std::lock_guard lock(mutex);
        ++framesDropped;
      }
    }
  }
};

std::unique_ptr<ReaderEmulator> ReaderEmulator::Start(const Options& options, int* error) {
  if (!ValidOptions(options)) {
    if (error) *error = EINVAL;
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(options);
  impl->sle4442Pin = options.sle4442Pin;
  if (auto* sle4442 = dynamic_cast<Sle4442Card*>(impl->core.slot().CardOfKind(CardKind::kSle4442))) {
    sle4442->SetPin(options.sle4442Pin);
  }
  if (!options.imageFile.empty()) {
    CardModel* card = impl->core.slot().CardOfKind(options.card);
    const ImageLoad load = card != nullptr ? LoadCardImage(options.imageFile, *card) : ImageLoad::kBadFile;
    if (load == ImageLoad::kBadFile || !SaveCardImage(options.imageFile, *card)) {
      if (error) *error = EINVAL;
      return nullptr;
    }
    impl->imageFile = options.imageFile;
    impl->imageKind = options.card;
    impl->imageFreshCards = impl->core.slot().FreshCards(options.card);
    impl->savedState = card->SaveState();
  }
  if (const int result = impl->line.Open(SpeedOfCode(options.speedCode)); result != 0) {
    if (error) *error = result;
    return nullptr;
  }
  impl->path = impl->line.path();
  std::unique_ptr<ReaderEmulator> emulator(new ReaderEmulator(std::move(impl)));
  Impl* raw = emulator->impl_.get();
  if (!options.linkPath.empty() && !PointLink(options.linkPath, raw->path)) {
    if (error) *error = EEXIST;
    return nullptr;
  }
  emulator->impl_->thread = std::thread([raw] { raw->Serve(); });
  if (error) *error = 0;
  return emulator;
}

ReaderEmulator::ReaderEmulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ReaderEmulator::~ReaderEmulator() {
  Stop();
}

const std::string& ReaderEmulator::DevicePath() const {
  return impl_->path;
}

const std::string& ReaderEmulator::LinkPath() const {
  return impl_->options.linkPath;
}

void ReaderEmulator::Stop() {
  std::lock_guard stopLock(impl_->stopMutex);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
  std::lock_guard lock(impl_->mutex);
  if (impl_->line.IsOpen() && !impl_->options.linkPath.empty()) RemoveLinkTo(impl_->options.linkPath, impl_->path);
  impl_->line.Close();
}

bool ReaderEmulator::ComeBack() {
  std::lock_guard stopLock(impl_->stopMutex);
  if (impl_->thread.joinable()) return false;
  std::lock_guard lock(impl_->mutex);
  if (impl_->line.Open(SpeedOfCode(impl_->options.speedCode)) != 0) return false;
  if (!impl_->options.linkPath.empty() && !PointLink(impl_->options.linkPath, impl_->line.path())) {
    impl_->line.Close();
    return false;
  }
  impl_->path = impl_->line.path();
  impl_->stopping = false;
  impl_->core.SetMonitor(impl_->options.monitor);
  impl_->core.SetSpeedCode(impl_->options.speedCode);
  impl_->core.slot().PowerOff();
  impl_->core.ForgetLastAnswer();
  impl_->faults = PendingFaults{};
  impl_->notifications.clear();
  impl_->lineFreeAt = {};
  Impl* raw = impl_.get();
  impl_->thread = std::thread([raw] { raw->Serve(); });
  return true;
}

void ReaderEmulator::InsertCard() {
  std::lock_guard lock(impl_->mutex);
  impl_->QueueNotifications(impl_->core.slot().Insert());
  impl_->core.ForgetLastAnswer();
}

void ReaderEmulator::RemoveCard() {
  std::lock_guard lock(impl_->mutex);
  impl_->QueueNotifications(impl_->core.slot().Remove());
  impl_->core.ForgetLastAnswer();
}

void ReaderEmulator::SelectCard(CardKind kind) {
  std::lock_guard lock(impl_->mutex);
  impl_->QueueNotifications(impl_->core.slot().Select(kind));
  if (auto* card = dynamic_cast<Sle4442Card*>(impl_->core.slot().CardOfKind(CardKind::kSle4442));
      kind == CardKind::kSle4442 && card != nullptr) {
    card->SetPin(impl_->sle4442Pin);
  }
  impl_->core.ForgetLastAnswer();
}

void ReaderEmulator::PinCard(bool pinned) {
  std::lock_guard lock(impl_->mutex);
  impl_->core.slot().Pin(pinned);
  impl_->core.ForgetLastAnswer();
}

void ReaderEmulator::SetMonitor(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->core.SetMonitor(on);
}

void ReaderEmulator::SetSle4442Pin(const std::array<std::uint8_t, 3>& pin) {
  std::lock_guard lock(impl_->mutex);
  impl_->sle4442Pin = pin;
  if (auto* card = dynamic_cast<Sle4442Card*>(impl_->core.slot().CardOfKind(CardKind::kSle4442))) card->SetPin(pin);
  impl_->SaveImageIfChanged();
}

std::vector<std::uint8_t> ReaderEmulator::CardState(CardKind kind) const {
  std::lock_guard lock(impl_->mutex);
  CardModel* card = impl_->core.slot().CardOfKind(kind);
  return card != nullptr ? card->SaveState() : std::vector<std::uint8_t>{};
}

void ReaderEmulator::SetPacing(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->pacing = on;
}

bool ReaderEmulator::SetBlockSizes(std::size_t commandBlockSize, std::size_t answerBlockSize) {
  if (commandBlockSize < 1 || commandBlockSize > kMaxBlockSize || answerBlockSize < 1 ||
      answerBlockSize > kMaxBlockSize) {
    return false;
  }
  std::lock_guard lock(impl_->mutex);
  impl_->core.SetBlockSizes(commandBlockSize, answerBlockSize);
  return true;
}

void ReaderEmulator::DropNextAnswer(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.drop = std::clamp(count, 0, kMaxCount);
}

void ReaderEmulator::DelayNextAnswer(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.delay = std::clamp(delay, std::chrono::milliseconds(0), kMaxDelay);
}

void ReaderEmulator::CorruptNextChecksum() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.corruptChecksum = true;
}

void ReaderEmulator::AnswerWithOldSequence() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.oldSequence = true;
}

void ReaderEmulator::AnswerWithWrongType() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.wrongType = true;
}

void ReaderEmulator::AnswerWithWrongLength(int delta) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.lengthDelta = std::clamp(delta, -kMaxCount, kMaxCount);
}

void ReaderEmulator::NotifyDuringNextExchange() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.notifyDuringExchange = true;
}

void ReaderEmulator::TimeExtensions(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->core.AddTimeExtensions(std::clamp(count, 0, kMaxCount));
}

void ReaderEmulator::RefuseFirmwareBlock(std::size_t index) {
  std::lock_guard lock(impl_->mutex);
  impl_->core.RefuseFirmwareBlock(index);
}

void ReaderEmulator::RefuseParameters(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->core.RefuseParameters(on);
}

void ReaderEmulator::HangUp() {
  Stop();
}

std::uint64_t ReaderEmulator::FramesReceived() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->framesReceived;
}

std::uint64_t ReaderEmulator::BytesReceived() const {
  return impl_->bytesReceived.load();
}

std::uint64_t ReaderEmulator::BytesSent() const {
  return impl_->bytesSent.load();
}

std::uint64_t ReaderEmulator::FramesDropped() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->framesDropped;
}

bool ReaderEmulator::WaitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->framesReceived >= count; });
}

std::vector<std::uint8_t> ReaderEmulator::LastRequest() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recent.empty() ? std::vector<std::uint8_t>{} : impl_->recent.back();
}

std::vector<std::vector<std::uint8_t>> ReaderEmulator::RecentRequests() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->recent.begin(), impl_->recent.end()};
}

std::uint32_t ReaderEmulator::ReaderSpeed() const {
  std::lock_guard lock(impl_->mutex);
  return SpeedOfCode(impl_->core.SpeedCode());
}

std::uint32_t ReaderEmulator::HostSpeed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->line.HostSpeed();
}

bool ReaderEmulator::MonitorOn() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->core.MonitorOn();
}

bool ReaderEmulator::CardPowered() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->core.slot().Powered();
}

std::uint8_t ReaderEmulator::CardFamily() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->core.slot().Family();
}

std::uint16_t ReaderEmulator::CertificationMode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->core.CertificationMode();
}

std::uint8_t ReaderEmulator::ProtocolNumber() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->core.ProtocolNumber();
}

std::vector<std::uint8_t> ReaderEmulator::ProtocolData() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->core.ProtocolData();
}

std::vector<std::uint8_t> ReaderEmulator::FirmwareRamBlock(std::size_t index) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->core.FirmwareRamBlock(index);
}

std::uint64_t ReaderEmulator::FirmwareBlocksWritten() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->core.FirmwareBlocksWritten();
}

}  // namespace emulator
