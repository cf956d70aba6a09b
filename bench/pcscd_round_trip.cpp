// bench_pcscd: APDU round trips through the platform's service, pcscd with
// Debian's vsmartcard-vpcd driver, to a virtual card of this program's own
// that answers at once over the driver's socket (loopback). The same three
// APDUs as the bridge benchmark, so that the two tables show what each PC/SC
// layer adds. pcscd runs in the foreground with a configuration folder of its
// own (one vpcd reader), under the lock one pcscd at a time takes, and is
// stopped by its process id. Bound to the platform's libpcsclite.so.1.
//
//   bench_pcscd [--iterations N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <winscard.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/pcscd_process.h"
#include "tests/app/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr char kVpcdDriver[] = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
constexpr std::uint16_t kVpcdPort = 0x8C7B;
constexpr int kDefaultIterations = 2000;
constexpr auto kCardLimit = std::chrono::seconds(10);
constexpr std::size_t kReceiveCapacity = 1024;

// The driver's messages: a 16-bit big-endian length, then the bytes. A
// message of one byte is a control: power off, power on, reset, or a request
// for the ATR (answered with the ATR); any other is a command APDU.
constexpr std::uint8_t kControlPowerOff = 0x00;
constexpr std::uint8_t kControlPowerOn = 0x01;
constexpr std::uint8_t kControlReset = 0x02;
constexpr std::uint8_t kControlAtr = 0x04;
// T=1 processor card, as the reader emulator's default card.
const Bytes kAtr = {0x3B, 0x88, 0x81, 0x31, 0xFE, 0x45, 0x80, 0x31, 0x80, 0x65, 0xB0, 0x84, 0x01, 0x04, 0xE6};

constexpr std::uint8_t kInsReadBinary = 0xB0;
constexpr std::uint8_t kInsUpdateBinary = 0xD6;
constexpr std::size_t kReadSize = 256;

struct ApduCase {
  const char* name;
  Bytes command;
  std::size_t answerLength;
};

Bytes UpdateBinary(std::size_t size) {
  Bytes command = {
      0x00, kInsUpdateBinary, 0x81, 0x00, 0x00, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  for (std::size_t i = 0; i < size; ++i) command.push_back(static_cast<std::uint8_t>(i));
  return command;
}

const std::vector<ApduCase>& Cases() {
  static const std::vector<ApduCase> cases = {
      {"short_5_to_2", {0x00, 0xCA, 0x00, 0x00, 0x00}, 2},
      {"answer_256", {0x00, kInsReadBinary, 0x81, 0x00, 0x00}, kReadSize + 2},
      {"chained_command_300", UpdateBinary(300 - 7), 2},
  };
  return cases;
}

// The card's answer, computed at once.
Bytes Answer(const Bytes& command) {
  if (command.size() >= 2 && command[1] == kInsReadBinary) {
    Bytes answer(kReadSize);
    for (std::size_t i = 0; i < kReadSize; ++i) answer[i] = static_cast<std::uint8_t>(i);
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
  }
  if (command.size() >= 2 && command[1] == kInsUpdateBinary) return {0x90, 0x00};
  return {0x6D, 0x00};
}

bool ReadAll(int socket, std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::recv(socket, bytes, count, 0);
    if (n <= 0) return false;
    // The driver writes a message's length and its bytes in two sends: an
    // acknowledgement held back by the kernel would hold the second one for
    // tens of milliseconds. Quick acknowledgements have to be asked for again
    // after every read.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Send(int socket, const Bytes& payload) {
  Bytes message = {static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
  message.insert(message.end(), payload.begin(), payload.end());
  return ::send(socket, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

// The virtual card: connects to the driver on the loopback address and
// answers until the driver goes or `stop` is set.
class VirtualCard {
 public:
  VirtualCard() : thread_([this] { Serve(); }) {}
  // Command APDUs the card has answered.
  std::uint64_t Answered() const { return answered_.load(); }
  ~VirtualCard() {
    stop_.store(true);
    const int socket = socket_.exchange(-1);
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
    thread_.join();
    if (socket >= 0) ::close(socket);
  }

 private:
  int Connect() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kVpcdPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(socket);
      return -1;
    }
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
  }

  void Serve() {
    int socket = -1;
    const auto deadline = Clock::now() + kCardLimit;
    while (!stop_.load() && (socket = Connect()) < 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (socket < 0) return;
    socket_.store(socket);
    if (stop_.load() && socket_.exchange(-1) == socket) {
      ::close(socket);
      return;
    }
    for (;;) {
      std::uint8_t length[2];
      if (!ReadAll(socket, length, sizeof length)) return;
      Bytes message(static_cast<std::size_t>(length[0] << 8 | length[1]));
      if (!message.empty() && !ReadAll(socket, message.data(), message.size())) return;
      if (message.size() == 1) {
        if (message[0] == kControlAtr && !Send(socket, kAtr)) return;
        // kControlPowerOff, kControlPowerOn, kControlReset: nothing to answer.
        continue;
      }
      if (!Send(socket, Answer(message))) return;
      answered_.fetch_add(1);
    }
  }

  std::atomic<std::uint64_t> answered_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int> socket_{-1};
  std::thread thread_;
};

std::string FirstReader(SCARDCONTEXT context) {
  char* list = nullptr;
  DWORD length = SCARD_AUTOALLOCATE;
  if (SCardListReaders(context, nullptr, reinterpret_cast<LPSTR>(&list), &length) != SCARD_S_SUCCESS) return {};
  std::string name = list;
  SCardFreeMemory(context, list);
  return name;
}

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = kDefaultIterations;
  if (argc == 3 && std::string(argv[1]) == "--iterations") iterations = std::max(1, std::atoi(argv[2]));
  static_assert(kControlPowerOff != kControlPowerOn && kControlReset != kControlAtr);

  quillon::TempFolder configuration;
  char port[16];
  std::snprintf(port, sizeof port, "0x%04X", kVpcdPort);
  std::ofstream(configuration.path() / "vpcd") << "FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME /dev/null:" << port
                                               << "\nLIBPATH " << kVpcdDriver << "\nCHANNELID " << port << "\n";
  quillon::PcscdProcess pcscd(configuration.path());
  if (!pcscd.locked()) {
    std::fprintf(stderr, "another pcscd kept %s\n", quillon::kPcscdLockFile);
    return 1;
  }
  if (!pcscd.Ready()) {
    std::fputs("pcscd did not start\n", stderr);
    return 1;
  }
  VirtualCard card;
  SCARDCONTEXT context = 0;
  SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  const std::string reader = FirstReader(context);
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  LONG connected = SCARD_E_NO_SMARTCARD;
  for (const auto deadline = Clock::now() + kCardLimit; Clock::now() < deadline;) {
    connected = SCardConnect(context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1 | SCARD_PROTOCOL_T0,
                             &handle, &protocol);
    if (connected == SCARD_S_SUCCESS) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (connected != SCARD_S_SUCCESS) {
    std::fprintf(stderr, "no card in \"%s\": 0x%08lX\n", reader.c_str(), static_cast<unsigned long>(connected));
    SCardReleaseContext(context);
    return 1;
  }
  const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
  std::printf("pcscd + vpcd (\"%s\", protocol %lu), %d round trips each\n\n", reader.c_str(),
              static_cast<unsigned long>(protocol), iterations);
  std::printf("| APDU | pcscd median us |\n|---|---|\n");
  int status = 0;
  for (const ApduCase& apdu : Cases()) {
    std::vector<double> samples;
    Bytes answer(kReceiveCapacity);
    LONG result = SCARD_S_SUCCESS;
    DWORD length = 0;
    for (int i = 0; i < iterations; ++i) {
      length = answer.size();
      const auto start = Clock::now();
      result = SCardTransmit(handle, pci, apdu.command.data(), apdu.command.size(), nullptr, answer.data(), &length);
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (result != SCARD_S_SUCCESS || length != apdu.answerLength) break;
    }
    if (result != SCARD_S_SUCCESS || length != apdu.answerLength) {
      std::printf("| %s | failed: 0x%08lX, %lu answer bytes |\n", apdu.name, static_cast<unsigned long>(result),
                  static_cast<unsigned long>(length));
      status = 1;
      continue;
    }
    std::printf("| %s | %.1f |\n", apdu.name, Median(samples));
  }
  // Each round trip above reached the card: nothing was answered on the way.
  std::printf("\nthe virtual card answered %llu command APDUs\n", static_cast<unsigned long long>(card.Answered()));
  SCardDisconnect(handle, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
  return status;
}
