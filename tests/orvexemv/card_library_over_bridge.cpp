/*
 * Supplies the fixture's setup and the helpers that read the emulator's request log. StartReader
 * runs the steps of a ReaderStart in order. LastEscape and EscapesSince reduce the logged frames
 * to their escape data, leaving out frames of other request types.
 */
#include "tests/orvexemv/card_library_over_bridge.h"

#include <string>

#include "emulator/ccid_codes.h"

namespace testsupport {

namespace ccid = emulator::ccid;

std::optional<std::vector<std::uint8_t>> EscapeData(const std::vector<std::uint8_t>& frame) {
  // Frames shorter than header plus checksum, or of another type, give nullopt. Otherwise the
  // result is the bytes between the data offset and the checksum.
  if (frame.size() < ccid::kFrameOverhead ||
      frame[ccid::kOffsetType] != static_cast<std::uint8_t>(ccid::Request::kEscape)) {
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(frame.begin() + ccid::kOffsetData, frame.end() - ccid::kChecksumSize);
}

bool CardLibraryOverBridge::StartReader(const ReaderStart& start) {
  // The steps run in a lambda so that a skip or a fatal failure ends them
  // all, and the outcome is read once, below.
  [&] {
    if (!BridgeIsThePcscLibrary()) GTEST_SKIP() << "the serial bridge is not the PC/SC library here";
    if (start.cardLibrary) {
      const platform::LibraryHandle library = cardlib::LoadCardLibrary();
      ASSERT_NE(library, nullptr);
      lib_ = cardlib::ResolveEntryPoints(library);
    }
    emulator::Options options;
    options.card = start.card;
    std::string error;
    reader_ = BridgeReader::Start(options, error);
    ASSERT_NE(reader_, nullptr) << error;
    if (start.cardType) {
      ASSERT_TRUE(start.cardLibrary) << "switching the card family takes the card library";
      ASSERT_EQ(lib_.Orvex_SwitchCardMode(reader_->Card(), 0, *start.cardType), kOrvexOk);
    }
    if (start.coldReset) {
      ASSERT_EQ(reader_->ColdReset(protocol_), SCARD_S_SUCCESS);
    }
  }();
  return !IsSkipped() && !HasFatalFailure();
}

CardLibraryOverBridge::Bytes CardLibraryOverBridge::LastEscape() const {
  return EscapeData(reader_->Emulator().LastRequest()).value_or(Bytes{});
}

std::vector<CardLibraryOverBridge::Bytes> CardLibraryOverBridge::EscapesSince(std::uint64_t frames) const {
  const auto recent = reader_->Emulator().RecentRequests();
  // count is how many frames arrived since the given mark, but the log may hold fewer. The loop
  // starts at size - count, or at 0 if the log is shorter; for example, 10 logged and 4 new gives
  // indices 6 to 9.
  const std::uint64_t count = Frames() - frames;
  std::vector<Bytes> escapes;
  for (std::size_t i = recent.size() >= count ? recent.size() - count : 0; i < recent.size(); ++i) {
    if (auto data = EscapeData(recent[i])) escapes.push_back(std::move(*data));
  }
  return escapes;
}

}  // namespace testsupport
