// A PC/SC stand-in for the card dialogs: records every call in order (in a log
// that the test's view can share, so the order of calls and messages shows)
// and answers from a script.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "pcsc/pcsc_api.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

struct PcscCall {
  std::string name;  // "Begin", "Transmit", "End", "Control"; the main dialog's calls as "unexpected <name>"
  SCARDHANDLE card = 0;
  DWORD value = 0;  // Transmit: the send protocol; End: the disposition; Control: the control code
  DWORD pciLength = 0;
  Bytes input;
  std::size_t capacity = 0;  // room offered for the answer
};

struct TransmitAnswer {
  LONG result = SCARD_S_SUCCESS;
  Bytes response;
  // Reported instead of response.size() when set: a library that claims more
  // than it wrote.
  DWORD reportedLength = 0;
};

class FakeCardPcsc final : public pcsc::PcscApi {
 public:
  explicit FakeCardPcsc(std::vector<std::string>& log) : log_(log) {}

  LONG BeginTransaction(SCARDHANDLE card) override {
    Record({"Begin", card, 0, 0, {}, 0});
    return beginResult;
  }
  LONG EndTransaction(SCARDHANDLE card, DWORD disposition) override {
    Record({"End", card, disposition, 0, {}, 0});
    return SCARD_S_SUCCESS;
  }
  LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST& sendPci, std::span<const std::uint8_t> send,
                SCARD_IO_REQUEST* receivePci, std::span<std::uint8_t> receive, DWORD& receivedLength) override {
    Record({"Transmit", card, sendPci.dwProtocol, static_cast<DWORD>(sendPci.cbPciLength),
            Bytes(send.begin(), send.end()), std::min<std::size_t>(receivedLength, receive.size())});
    lastReceivePciLength = receivePci != nullptr ? static_cast<DWORD>(receivePci->cbPciLength) : 0;
    TransmitAnswer answer;
    if (!transmitAnswers.empty()) {
      answer = transmitAnswers.front();
      transmitAnswers.pop_front();
    }
    if (answer.result != SCARD_S_SUCCESS) return answer.result;
    std::copy(answer.response.begin(), answer.response.end(), receive.begin());
    receivedLength = answer.reportedLength != 0 ? answer.reportedLength : static_cast<DWORD>(answer.response.size());
    return SCARD_S_SUCCESS;
  }
  LONG Control(SCARDHANDLE card, DWORD controlCode, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               DWORD& bytesReturned) override {
    Record({"Control", card, controlCode, 0, Bytes(input.begin(), input.end()), output.size()});
    bytesReturned = 0;
    return controlResult;
  }

  // The main dialog's calls: a card dialog makes none of them.
  LONG EstablishContext(DWORD, SCARDCONTEXT&) override { return Unexpected("EstablishContext"); }
  LONG ReleaseContext(SCARDCONTEXT) override { return Unexpected("ReleaseContext"); }
  LONG ListReaders(SCARDCONTEXT, char*&, DWORD&) override { return Unexpected("ListReaders"); }
  LONG FreeMemory(SCARDCONTEXT, const void*) override { return Unexpected("FreeMemory"); }
  LONG Connect(SCARDCONTEXT, const char*, DWORD, DWORD, SCARDHANDLE&, DWORD&) override { return Unexpected("Connect"); }
  LONG Disconnect(SCARDHANDLE, DWORD) override { return Unexpected("Disconnect"); }
  LONG Status(SCARDHANDLE, DWORD&) override { return Unexpected("Status"); }
  LONG GetAttrib(SCARDHANDLE, DWORD, std::span<std::uint8_t>, DWORD&) override { return Unexpected("GetAttrib"); }

  const std::vector<PcscCall>& Calls() const { return calls_; }

  LONG beginResult = SCARD_S_SUCCESS;
  LONG controlResult = SCARD_S_SUCCESS;
  std::deque<TransmitAnswer> transmitAnswers;
  DWORD lastReceivePciLength = 0;

 private:
  LONG Unexpected(const char* name) {
    Record({std::string("unexpected ") + name, 0, 0, 0, {}, 0});
    return SCARD_F_INTERNAL_ERROR;
  }
  void Record(PcscCall call) {
    log_.push_back(call.name);
    calls_.push_back(std::move(call));
  }

  std::vector<std::string>& log_;
  std::vector<PcscCall> calls_;
};

}  // namespace testsupport
