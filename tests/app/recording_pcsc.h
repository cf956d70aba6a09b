// The real PC/SC calls, watched: every call is passed on to pcsc::SystemPcsc and
// recorded with the thread that made it, so that tests can see which
// operation ran when, and on which thread. A hook after each connect lets a
// test inject a reader fault at that exact moment.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pcsc/pcsc_api.h"
#include "pcsc/pcsc_codes.h"

namespace quillon {

struct PcscCall {
  std::string name;    // "Connect", "Disconnect", "Status", "PowerDown", "ColdReset", ...
  DWORD argument = 0;  // share mode, disposition, control code or attribute
  LONG result = 0;
  std::thread::id thread;
};

class RecordingPcsc final : public pcsc::PcscApi {
 public:
  LONG EstablishContext(DWORD scope, SCARDCONTEXT& context) override {
    if (const auto answer = Instead("EstablishContext", scope)) {
      context = 0;
      return Record("EstablishContext", scope, *answer);
    }
    return Record("EstablishContext", scope, real_.EstablishContext(scope, context));
  }
  LONG ReleaseContext(SCARDCONTEXT context) override {
    return Record("ReleaseContext", 0, real_.ReleaseContext(context));
  }
  LONG ListReaders(SCARDCONTEXT context, char*& list, DWORD& length) override {
    return Record("ListReaders", 0, real_.ListReaders(context, list, length));
  }
  LONG FreeMemory(SCARDCONTEXT context, const void* memory) override {
    return Record("FreeMemory", 0, real_.FreeMemory(context, memory));
  }
  LONG Connect(SCARDCONTEXT context, const char* name, DWORD share, DWORD preferred, SCARDHANDLE& card,
               DWORD& protocol) override {
    const std::optional<LONG> answer = Instead("Connect", share);
    const LONG result =
        Record("Connect", share, answer ? *answer : real_.Connect(context, name, share, preferred, card, protocol));
    if (afterConnect) afterConnect();
    return result;
  }
  LONG Disconnect(SCARDHANDLE card, DWORD disposition) override {
    return Record("Disconnect", disposition, real_.Disconnect(card, disposition));
  }
  LONG Status(SCARDHANDLE card, DWORD& state) override {
    const LONG result = real_.Status(card, state);
    return Record("Status", state, result);
  }
  LONG GetAttrib(SCARDHANDLE card, DWORD attribute, std::span<std::uint8_t> value, DWORD& length) override {
    if (const auto answer = Instead("GetAttrib", attribute)) {
      length = 0;
      return Record("GetAttrib", attribute, *answer);
    }
    return Record("GetAttrib", attribute, real_.GetAttrib(card, attribute, value, length));
  }
  LONG Control(SCARDHANDLE card, DWORD code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               DWORD& returned) override {
    std::string name = "Control";
    if (code == pcsc::kIoctlSmartcardPower && !input.empty()) {
      name = input[0] == pcsc::kColdReset ? "ColdReset" : "PowerDown";
    }
    if (const auto answer = Instead(name, code)) {
      returned = 0;
      return Record(name, code, *answer);
    }
    return Record(name, code, real_.Control(card, code, input, output, returned));
  }

  LONG BeginTransaction(SCARDHANDLE card) override {
    return Record("BeginTransaction", 0, real_.BeginTransaction(card));
  }
  LONG EndTransaction(SCARDHANDLE card, DWORD disposition) override {
    return Record("EndTransaction", disposition, real_.EndTransaction(card, disposition));
  }
  LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST& sendPci, std::span<const std::uint8_t> send,
                SCARD_IO_REQUEST* receivePci, std::span<std::uint8_t> receive, DWORD& receivedLength) override {
    return Record("Transmit", sendPci.dwProtocol,
                  real_.Transmit(card, sendPci, send, receivePci, receive, receivedLength));
  }

  std::vector<PcscCall> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  int Count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const PcscCall& call : calls_) count += call.name == name ? 1 : 0;
    return count;
  }

  // Runs on the connecting thread right after each connect.
  std::function<void()> afterConnect;
  // Asked before EstablishContext, Connect (with the share mode), GetAttrib
  // (with the attribute) and Control (by the names above, with the control
  // code): a result answers the call without passing it on. Called on the
  // thread making the call, so it may also act on the reader at that moment.
  std::function<std::optional<LONG>(const std::string& name, DWORD argument)> answerInstead;

 private:
  LONG Record(std::string name, DWORD argument, LONG result) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(name), argument, result, std::this_thread::get_id()});
    return result;
  }

  std::optional<LONG> Instead(const std::string& name, DWORD argument) const {
    return answerInstead ? answerInstead(name, argument) : std::nullopt;
  }

  pcsc::SystemPcsc real_;
  mutable std::mutex mutex_;
  std::vector<PcscCall> calls_;
};

}  // namespace quillon
