// A card command library stand-in for the AT88SC102 and SLE6636 dialogs: an
// entry-point table whose AT88SC102Cmd_* and SLE6636Cmd_* entries record each
// call and answer from a script. Entry points are plain functions, so the
// script lives in one process-wide record; Reset() starts afresh.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cardlib/entry_point_table.h"

namespace testsupport::fake_library {

using Bytes = std::vector<std::uint8_t>;

// One recorded entry-point call. The SLE6636 entries put their byte arguments into values in
// parameter order, capacity last, so tests compare them as numbers.
struct Call {
  std::string name;
  SCARDHANDLE card = 0;
  std::uint32_t slot = 0;
  std::vector<long> values;  // the numeric arguments after card and slot, in order
  Bytes data;                // bytes handed in
};

// The scripted answers and the call log. result is returned by every entry, and calls keeps
// growing until Reset.
struct Script {
  OrvexStatus result = kOrvexOk;
  Bytes reply;               // what a read or an SLE6636 call puts into the caller's buffer
  std::int32_t address = 0;  // what OpBitGetAddr reports
  std::vector<Call> calls;
};

// A function-local static, so every template instantiation and every lambda in the table shares
// one record. It lives for the whole process, which is why the fixture's SetUp calls Reset before
// each test.
inline Script& State() {
  static Script script;
  return script;
}
// Replaces the whole record: result goes back to kOrvexOk, and reply, address and calls are
// cleared.
inline void Reset() {
  State() = Script{};
}

namespace detail {
// Appends before returning the scripted result, so failing calls are logged too.
inline OrvexStatus Record(Call call) {
  State().calls.push_back(std::move(call));
  return State().result;
}
// Copies nothing on a scripted failure or a null buffer. Otherwise it copies at most room bytes: a
// 2-byte reply into room for 4 writes the first 2 and leaves the other 2 as they were.
inline void Fill(std::uint8_t* buffer, std::size_t room) {
  if (State().result != kOrvexOk || buffer == nullptr) return;
  std::copy_n(State().reply.begin(), std::min(room, State().reply.size()), buffer);
}
// The length is zeroed first, so a failing call reports 0. On success the whole reply is copied
// and its size reported; the capacity argument is only recorded.
inline OrvexStatus Reply(Call call, std::uint8_t* reply, std::uint32_t* length) {
  *length = 0;
  const OrvexStatus status = Record(std::move(call));
  if (status == kOrvexOk) {
    Fill(reply, State().reply.size());
    *length = static_cast<std::uint32_t>(State().reply.size());
  }
  return status;
}
// Taking the name as a template argument gives each entry its own plain function with the name
// fixed in, because a function pointer carries no state of its own.
template <const char* Name>
OrvexStatus Plain(SCARDHANDLE card, std::uint32_t slot) {
  return Record({Name, card, slot, {}, {}});
}
template <const char* Name>
OrvexStatus Count(SCARDHANDLE card, std::uint32_t slot, std::int32_t count) {
  return Record({Name, card, slot, {count}, {}});
}
// Uses count as the room, so the caller's buffer gets at most count reply bytes, and only when the
// scripted result is OK.
template <const char* Name>
OrvexStatus Read(SCARDHANDLE card, std::uint32_t slot, std::int32_t count, std::uint8_t* buffer) {
  const OrvexStatus status = Record({Name, card, slot, {count}, {}});
  Fill(buffer, static_cast<std::size_t>(count));
  return status;
}
// Copies count bytes of data into the record, so data must hold count bytes and count must not be
// negative.
template <const char* Name>
OrvexStatus Send(SCARDHANDLE card, std::uint32_t slot, std::int32_t count, const std::uint8_t* data) {
  return Record({Name, card, slot, {count}, Bytes(data, data + count)});
}
// Arrays with static storage, as a const char* template argument requires.
inline constexpr char kOpReset[] = "OpReset";
inline constexpr char kFusLow[] = "SetFusPinLow";
inline constexpr char kFusHigh[] = "SetFusPinHigh";
inline constexpr char kRstLow[] = "SetRstPinLow";
inline constexpr char kRstHigh[] = "SetRstPinHigh";
inline constexpr char kBitWrite[] = "OpSingleBitWrite";
inline constexpr char kBitErase[] = "OpSingleBitErase";
inline constexpr char kBitsInc[] = "OpBitsIncAddr";
inline constexpr char kBytesInc[] = "OpBytesIncAddr";
inline constexpr char kGoto[] = "OpBitsGotoAddr";
inline constexpr char kBitsRead[] = "OpBitsRead";
inline constexpr char kBytesRead[] = "OpBytesRead";
inline constexpr char kBytesWrite[] = "OpBytesWrite";
inline constexpr char kBytesComp[] = "OpBytesComp";
}  // namespace detail

// Fills only the AT88SC102 and SLE6636 entries, and the other entries keep the table's defaults.
// The lambdas capture nothing, so they convert to the plain function pointers the table holds.
inline cardlib::EntryPointTable Table() {
  using namespace detail;
  cardlib::EntryPointTable t;
  t.AT88SC102Cmd_OpReset = &Plain<kOpReset>;
  t.AT88SC102Cmd_SetFusPinLow = &Plain<kFusLow>;
  t.AT88SC102Cmd_SetFusPinHigh = &Plain<kFusHigh>;
  t.AT88SC102Cmd_SetRstPinLow = &Plain<kRstLow>;
  t.AT88SC102Cmd_SetRstPinHigh = &Plain<kRstHigh>;
  t.AT88SC102Cmd_OpSingleBitWrite = &Plain<kBitWrite>;
  t.AT88SC102Cmd_OpSingleBitErase = &Plain<kBitErase>;
  t.AT88SC102Cmd_OpBitsIncAddr = &Count<kBitsInc>;
  t.AT88SC102Cmd_OpBytesIncAddr = &Count<kBytesInc>;
  t.AT88SC102Cmd_OpBitsGotoAddr = &Count<kGoto>;
  t.AT88SC102Cmd_OpBitsRead = &Read<kBitsRead>;
  t.AT88SC102Cmd_OpBytesRead = &Read<kBytesRead>;
  t.AT88SC102Cmd_OpBytesWrite = &Send<kBytesWrite>;
  t.AT88SC102Cmd_OpBytesComp = &Send<kBytesComp>;
  // The scripted address is written out only when the scripted result is OK.
  t.AT88SC102Cmd_OpBitGetAddr = [](SCARDHANDLE card, std::uint32_t slot, std::int32_t* address) {
    const OrvexStatus status = Record({"OpBitGetAddr", card, slot, {}, {}});
    if (status == kOrvexOk) *address = State().address;
    return status;
  };
  // Records the data bytes (length of them) with command, address, length and capacity, then
  // answers through Reply.
  t.SLE6636Cmd_WriteMemory = [](SCARDHANDLE card, std::uint32_t slot, std::uint8_t command, std::uint8_t address,
                                std::uint8_t length, const std::uint8_t* data, std::uint8_t capacity,
                                std::uint8_t* reply, std::uint32_t* replyLength) {
    return Reply({"WriteMemory", card, slot, {command, address, length, capacity}, Bytes(data, data + length)}, reply,
                 replyLength);
  };
  t.SLE6636Cmd_ReadMemory = [](SCARDHANDLE card, std::uint32_t slot, std::uint8_t address, std::uint8_t length,
                               std::uint8_t capacity, std::uint8_t* reply, std::uint32_t* replyLength) {
    return Reply({"ReadMemory", card, slot, {address, length, capacity}, {}}, reply, replyLength);
  };
  t.SLE6636Cmd_WriteCounter = [](SCARDHANDLE card, std::uint32_t slot, std::uint8_t address, std::uint8_t value,
                                 std::uint8_t capacity, std::uint8_t* reply, std::uint32_t* replyLength) {
    return Reply({"WriteCounter", card, slot, {address, value, capacity}, {}}, reply, replyLength);
  };
  t.SLE6636Cmd_ReadCounters = [](SCARDHANDLE card, std::uint32_t slot, std::uint8_t count, std::uint8_t* reply,
                                 std::uint32_t* replyLength) {
    return Reply({"ReadCounters", card, slot, {count}, {}}, reply, replyLength);
  };
  t.SLE6636Cmd_Reload = [](SCARDHANDLE card, std::uint32_t slot, std::uint8_t address, std::uint8_t capacity,
                           std::uint8_t* reply, std::uint32_t* replyLength) {
    return Reply({"Reload", card, slot, {address, capacity}, {}}, reply, replyLength);
  };
  // Records the challenge bytes along with key, clock, length and capacity, in that order.
  t.SLE6636Cmd_Authentication = [](SCARDHANDLE card, std::uint32_t slot, std::uint8_t key, std::uint8_t clock,
                                   std::uint8_t length, const std::uint8_t* challenge, std::uint8_t capacity,
                                   std::uint8_t* reply, std::uint32_t* replyLength) {
    return Reply({"Authentication", card, slot, {key, clock, length, capacity}, Bytes(challenge, challenge + length)},
                 reply, replyLength);
  };
  t.SLE6636Cmd_Verification = [](SCARDHANDLE card, std::uint32_t slot, std::uint8_t tc1, std::uint8_t tc2,
                                 std::uint8_t tc3, std::uint8_t capacity, std::uint8_t* reply,
                                 std::uint32_t* replyLength) {
    return Reply({"Verification", card, slot, {tc1, tc2, tc3, capacity}, {}}, reply, replyLength);
  };
  return t;
}

}  // namespace testsupport::fake_library
