// Processor (asynchronous) cards speaking T=0 or T=1 with a small APDU
// responder: GSM-class SELECT with GET RESPONSE, ISO SELECT by file id and by
// name with GET RESPONSE (61 xx) for what Le or T=0 leaves out, READ BINARY
// and UPDATE BINARY on one transparent file, GET CHALLENGE,
// and INTERNAL AUTHENTICATE, which the card takes its time over (the reader
// sends waiting-time extensions before its answer).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "emulator/apdu.h"
#include "emulator/card_model.h"

namespace emulator::processor {

inline constexpr std::uint16_t kMasterFile = 0x3F00;
inline constexpr std::uint16_t kBinaryFile = 0x0101;  // transparent EF, short identifier 1
inline constexpr std::uint8_t kBinaryFileSfi = 0x01;
inline constexpr std::size_t kBinaryFileSize = 1024;
// The application's DF name (a proprietary RID 'F0' and "QUILLON").
inline constexpr std::array<std::uint8_t, 8> kApplicationName = {0xF0, 0x51, 0x55, 0x49, 0x4C, 0x4C, 0x4F, 0x4E};
// INTERNAL AUTHENTICATE answers after this many waiting-time extensions.
inline constexpr int kSlowCommandExtensions = 2;
inline constexpr std::size_t kAuthenticationSize = 8;

// The byte the transparent file holds at an offset before anything is written.
std::uint8_t InitialBinaryByte(std::size_t offset);
// INTERNAL AUTHENTICATE's answer to a challenge (the card's "cryptogram").
std::vector<std::uint8_t> Authenticate(std::span<const std::uint8_t> challenge);

class ProcessorCard final : public CardModel {
 public:
  explicit ProcessorCard(CardKind kind);
  CardKind Kind() const override { return kind_; }
  CardInterface Interface() const override { return CardInterface::kProcessor; }
  std::span<const std::uint8_t> Atr() const override { return atr_; }
  void Reset() override;
  CardResponse Transfer(std::span<const std::uint8_t> command) override;

 private:
  CardResponse Gsm(std::span<const std::uint8_t> command);
  CardResponse Iso(std::span<const std::uint8_t> command);
  CardResponse GsmSelect(const Apdu& apdu);
  CardResponse GetResponse(const Apdu& apdu);
  CardResponse Select(const Apdu& apdu);
  CardResponse ReadBinary(const Apdu& apdu);
  CardResponse UpdateBinary(const Apdu& apdu);
  CardResponse GetChallenge(const Apdu& apdu);
  CardResponse InternalAuthenticate(const Apdu& apdu);
  // A T=1 card answers with the data; a T=0 card keeps it for GET RESPONSE
  // and answers 61 xx.
  CardResponse DataAnswer(std::vector<std::uint8_t> data, std::optional<std::size_t> le);
  // Hands out up to `most` kept bytes: 90 00 when none are left, otherwise
  // `moreStatus` (61 or 9F) with the count still kept.
  CardResponse TakePending(std::size_t most, std::uint8_t moreStatus);
  std::uint8_t PendingCount() const;
  // Resolves a READ/UPDATE BINARY target: the current EF or a short EF id.
  bool BinaryTarget(const Apdu& apdu, std::size_t& offset, std::uint16_t& status);

  CardKind kind_;
  std::vector<std::uint8_t> atr_;
  bool t0_;
  std::vector<std::uint8_t> binary_;
  bool binarySelected_ = false;
  std::vector<std::uint8_t> pending_;  // kept for GET RESPONSE
  std::mt19937 random_;
};

}  // namespace emulator::processor
