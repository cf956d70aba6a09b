// A PC/SC stand-in that answers from a script and logs the calls the card
// reset and the monitor make: for the answers no reader gives on request (no
// current protocol, a failing attribute read, a count beyond the buffer), and
// a service that lists no reader whatever the machine has.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "pcsc/pcsc_api.h"
#include "pcsc/pcsc_codes.h"

namespace quillon {

// Each public field is an answer a test sets before the call, and each call appends its name to
// log in order, so a test can check both what the caller got back and the sequence it asked in.
class ScriptedPcsc final : public pcsc::PcscApi {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Keeps the control code, a copy of the input bytes and the size of the output buffer offered,
  // so a test can check what buffer capacity the caller passed.
  struct ControlCall {
    DWORD code;
    Bytes input;
    std::size_t outputCapacity;
  };

  // Answers.
  LONG statusResult = SCARD_S_SUCCESS;
  DWORD state = SCARD_PRESENT;
  LONG powerDownResult = SCARD_S_SUCCESS;
  LONG coldResetResult = SCARD_S_SUCCESS;
  Bytes atr{0x3B, 0x02, 0x14, 0x50};
  // A nonzero count is returned in place of the ATR's size even when it is larger than the bytes
  // copied, which is how a count beyond the buffer is scripted.
  DWORD atrCountReported = 0;  // 0: the ATR's own size
  // A result listed here for an attribute wins over any value in attributes; an attribute in
  // neither map reads as a zero word.
  std::map<DWORD, LONG> attributeResults;
  std::map<DWORD, std::uint32_t> attributes;
  LONG setProtocolResult = SCARD_S_SUCCESS;
  // Written into the first four output bytes, low byte first, when the set-protocol control
  // succeeds.
  std::uint32_t selectedProtocol = 0;
  // The service: a context, and a listing that finds no reader.
  LONG establishResult = SCARD_S_SUCCESS;
  SCARDCONTEXT context = 0x1C;
  // The listing never yields names: list is always null and its length zero, whatever this result
  // is.
  LONG listResult = SCARD_E_NO_READERS_AVAILABLE;

  // What was asked, in order ("Status", "PowerDown", "ColdReset", "GetAttrib <id>", "SetProtocol").
  std::vector<std::string> log;
  std::vector<ControlCall> controls;

  LONG EstablishContext(DWORD, SCARDCONTEXT& established) override {
    log.push_back("EstablishContext");
    // The context is only handed out on success; a scripted failure leaves the caller holding 0.
    established = establishResult == SCARD_S_SUCCESS ? context : 0;
    return establishResult;
  }
  LONG ReleaseContext(SCARDCONTEXT) override {
    log.push_back("ReleaseContext");
    return SCARD_S_SUCCESS;
  }
  LONG ListReaders(SCARDCONTEXT, char*& list, DWORD& listLength) override {
    log.push_back("ListReaders");
    list = nullptr;
    listLength = 0;
    return listResult;
  }
  // Calls the scripted cases do not expect are logged with an "unexpected " prefix and fail with
  // an internal error, so a test sees them both in the log and in the result.
  LONG FreeMemory(SCARDCONTEXT, const void*) override { return Unexpected("FreeMemory"); }
  LONG Connect(SCARDCONTEXT, const char*, DWORD, DWORD, SCARDHANDLE&, DWORD&) override { return Unexpected("Connect"); }
  LONG Disconnect(SCARDHANDLE, DWORD) override { return Unexpected("Disconnect"); }
  LONG BeginTransaction(SCARDHANDLE) override { return Unexpected("BeginTransaction"); }
  LONG EndTransaction(SCARDHANDLE, DWORD) override { return Unexpected("EndTransaction"); }
  LONG Transmit(SCARDHANDLE, const SCARD_IO_REQUEST&, std::span<const std::uint8_t>, SCARD_IO_REQUEST*,
                std::span<std::uint8_t>, DWORD&) override {
    return Unexpected("Transmit");
  }

  LONG Status(SCARDHANDLE, DWORD& cardState) override {
    log.push_back("Status");
    // On a scripted failure the state comes back as 0 rather than the scripted state.
    cardState = statusResult == SCARD_S_SUCCESS ? state : 0;
    return statusResult;
  }

  LONG GetAttrib(SCARDHANDLE, DWORD attribute, std::span<std::uint8_t> value, DWORD& valueLength) override {
    log.push_back("GetAttrib " + std::to_string(attribute));
    valueLength = 0;
    // A scripted failure returns before anything is written, leaving the length at 0.
    if (const auto result = attributeResults.find(attribute); result != attributeResults.end()) return result->second;
    const std::uint32_t word = attributes.count(attribute) != 0 ? attributes.at(attribute) : 0;
    // Low byte first: a word of 0x0102 gives 02 01 00 00; a buffer shorter than four bytes gets
    // only its first bytes, yet the length still reports 4.
    for (std::size_t i = 0; i < 4 && i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(word >> (8 * i));
    valueLength = 4;
    return SCARD_S_SUCCESS;
  }

  LONG Control(SCARDHANDLE, DWORD code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               DWORD& returned) override {
    controls.push_back({code, Bytes(input.begin(), input.end()), output.size()});
    returned = 0;
    // A power request is a power down only when its first byte says so; every other power request,
    // including one with empty input, is taken as a cold reset.
    if (code == pcsc::kIoctlSmartcardPower && !input.empty() && input[0] == pcsc::kPowerDown) {
      log.push_back("PowerDown");
      return powerDownResult;
    }
    if (code == pcsc::kIoctlSmartcardPower) {
      log.push_back("ColdReset");
      if (coldResetResult != SCARD_S_SUCCESS) return coldResetResult;
      // At most the output buffer's size is copied, while the count returned may still claim the
      // full ATR or the scripted count.
      std::copy_n(atr.begin(), std::min(atr.size(), output.size()), output.begin());
      returned = atrCountReported != 0 ? atrCountReported : static_cast<DWORD>(atr.size());
      return SCARD_S_SUCCESS;
    }
    if (code == pcsc::kIoctlSmartcardSetProtocol) {
      log.push_back("SetProtocol");
      if (setProtocolResult != SCARD_S_SUCCESS) return setProtocolResult;
      for (std::size_t i = 0; i < 4 && i < output.size(); ++i) {
        output[i] = static_cast<std::uint8_t>(selectedProtocol >> (8 * i));
      }
      returned = 4;
      return SCARD_S_SUCCESS;
    }
    // Any other code is logged with its decimal value and refused as unsupported.
    log.push_back("Control " + std::to_string(code));
    return SCARD_E_UNSUPPORTED_FEATURE;
  }

 private:
  LONG Unexpected(const char* name) {
    log.push_back(std::string("unexpected ") + name);
    return SCARD_F_INTERNAL_ERROR;
  }
};

}  // namespace quillon
