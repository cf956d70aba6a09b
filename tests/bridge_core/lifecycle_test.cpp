// The state record at load and the version query.
#include "bridge/core/lifecycle.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "bridge/core/bridge_state.h"

namespace bridge {
namespace {

// StartBridge brings up the shared state with a 200 ms poll limit, no card, the monitor stopped,
// an empty ATR and the version text.
TEST(Lifecycle, StateBeforeAnyConnect) {
  // Every test runs in a process of its own, so this is the state at load.
  StartBridge();
  BridgeState& state = State();
  EXPECT_EQ(state.pollLimit.load(), 200u);
  EXPECT_EQ(state.cardState.load(), kCardAbsent);
  EXPECT_EQ(state.monitorRunFlag.load(), 0u);
  EXPECT_EQ(state.atr.AtrLength(), 0);
  EXPECT_EQ(std::string(state.versionText), "1.0.4.0");
  // The zero-length wait succeeds only if the lock is free. Set hands the lock back before
  // StopBridge.
  EXPECT_EQ(state.requestLock.WaitFor(0), platform::WaitResult::Signalled) << "the request lock starts free";
  state.requestLock.Set();
  StopBridge();
}

// Only the low byte of the length picks the format: 4 gives the short text and 7 the dotted one.
// Any other value, or a null buffer, is refused and nothing is written.
TEST(Lifecycle, DllVersionByLength) {
  struct Case {
    unsigned long length;
    Result result;
    std::string written;
  };
  const Case cases[] = {
      {4, kSuccess, "1.04"},
      {7, kSuccess, "1.0.4.0"},
      {0x104, kSuccess, "1.04"},  // only the low 8 bits count
      {0x107, kSuccess, "1.0.4.0"},
      {8, SCARD_E_INVALID_PARAMETER, ""},
      {0, SCARD_E_INVALID_PARAMETER, ""},
      {3, SCARD_E_INVALID_PARAMETER, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::array<std::uint8_t, 16> out;
    // Filling the buffer with '#' shows how far the call wrote. The byte just past the text must
    // stay '#'.
    out.fill('#');
    EXPECT_EQ(GetDllVersion(c.length, out.data()), c.result);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.written.size())), c.written);
    EXPECT_EQ(out[c.written.size()], '#') << "no terminating zero, nothing more";
  }
  EXPECT_EQ(GetDllVersion(7, nullptr), SCARD_E_INVALID_PARAMETER);
}

// StoreAtr and SetProtocol fill the snapshot. ClearAtrState then zeroes the whole store and both
// protocol fields together, while the card state set here stays present.
TEST(Lifecycle, AtrStateClearsAsOneAndLeavesTheCardState) {
  BridgeState& state = State();
  const std::array<std::uint8_t, 3> atr = {0x3B, 0x02, 0x14};
  state.atr.StoreAtr(atr);
  state.atr.SetProtocol(kProtocolT1);
  state.cardState.exchange(kCardPresent);
  AtrSnapshot snapshot = state.atr.Snapshot();
  EXPECT_EQ(snapshot.atrLength, 3);
  EXPECT_EQ(snapshot.currentProtocol, kProtocolT1);
  EXPECT_EQ(snapshot.protocolTypes, kProtocolT1);
  EXPECT_TRUE(std::equal(atr.begin(), atr.end(), snapshot.Atr().begin()));

  ClearAtrState();
  snapshot = state.atr.Snapshot();
  EXPECT_EQ(snapshot.atrLength, 0);
  EXPECT_EQ(snapshot.currentProtocol, kProtocolNone);
  EXPECT_EQ(snapshot.protocolTypes, kProtocolNone);
  EXPECT_EQ(snapshot.atr, (std::array<std::uint8_t, kAtrStoreSize>{}));
  EXPECT_EQ(state.cardState.load(), kCardPresent);
}

}  // namespace
}  // namespace bridge
