/*
 * Emulates a processor card that answers command APDUs. Transfer dispatches on the class byte to
 * the GSM or ISO command set, and each handler validates the parsed APDU and returns data plus a
 * status word. Two pieces of state link the commands: binarySelected_ says whether the transparent
 * file is current for READ and UPDATE BINARY, and pending_ holds answer bytes that GET RESPONSE
 * hands out. DataAnswer decides by protocol: under T=0 all data waits in pending_, under T=1 it is
 * sent up to Le. The binary file's contents survive Reset; the selection and pending answer do
 * not.
 */
#include "emulator/processor_card.h"

#include <algorithm>

namespace emulator::processor {

namespace {

// Class bytes: 00 selects the ISO command set, A0 the GSM one.
constexpr std::uint8_t kClaIso = 0x00;
constexpr std::uint8_t kClaGsm = 0xA0;

// Only these six instructions are handled; class A0 accepts just SELECT and GET RESPONSE of them.
enum class Ins : std::uint8_t {
  kSelect = 0xA4,
  kGetResponse = 0xC0,
  kReadBinary = 0xB0,
  kUpdateBinary = 0xD6,
  kGetChallenge = 0x84,
  kInternalAuthenticate = 0x88,
};

constexpr std::uint8_t kSelectByFileId = 0x00;
constexpr std::uint8_t kSelectByName = 0x04;
constexpr std::uint8_t kSelectReturnFci = 0x00;
constexpr std::uint8_t kSelectReturnFcp = 0x04;
constexpr std::uint8_t kSelectNoData = 0x0C;
constexpr std::uint8_t kSfiFlag = 0x80;
constexpr std::uint8_t kSfiMask = 0x1F;
constexpr std::size_t kFileIdSize = 2;
constexpr std::size_t kMaxNameSize = 16;

// ATRs (direct convention). T=0: TB1 = TC1 = 0, eight historical bytes.
constexpr std::uint8_t kAtrT0[] = {0x3B, 0x68, 0x00, 0x00, 0x80, 0x31, 0x80, 0x65, 0xB0, 0x83, 0x01, 0x04};
// T=1: TD1 = 0x81, TD2 = 0x31 (IFSC 0xFE, BWI 4 CWI 5), eight historical bytes, TCK.
constexpr std::uint8_t kAtrT1[] = {0x3B, 0x88, 0x81, 0x31, 0xFE, 0x45, 0x80, 0x31,
                                   0x80, 0x65, 0xB0, 0x84, 0x01, 0x04, 0x00 /* TCK */};
// T=1 with TA1 0x96 (Fi 512, Di 32): T0 = 0x95, five historical bytes, TCK.
constexpr std::uint8_t kAtrT1Ta1[] = {0x3B, 0x95, 0x96, 0x81, 0x31, 0xFE, 0x45,
                                      0x80, 0x31, 0x80, 0x65, 0xB0, 0x00 /* TCK */};

// TCK is the XOR of every ATR byte after TS up to the last historical byte and is written into the
// last slot, so T0 through TCK XOR to zero. The 0x00 placeholder in the tables is overwritten.
std::vector<std::uint8_t> WithTck(std::span<const std::uint8_t> atr) {
  std::vector<std::uint8_t> out(atr.begin(), atr.end());
  std::uint8_t tck = 0;
  for (std::size_t i = 1; i + 1 < out.size(); ++i) tck ^= out[i];
  out.back() = tck;
  return out;
}

// The T=0 ATR is used as it stands, since an ATR offering only T=0 carries no TCK. Any kind other
// than the two named gets the plain T=1 ATR.
std::vector<std::uint8_t> AtrFor(CardKind kind) {
  switch (kind) {
    case CardKind::kProcessorT0:
      return {std::begin(kAtrT0), std::end(kAtrT0)};
    case CardKind::kProcessorT1WithTA1:
      return WithTck(kAtrT1Ta1);
    default:
      return WithTck(kAtrT1);
  }
}

// A bare status word with no data.
CardResponse Status(std::uint16_t status) {
  CardResponse r;
  AppendStatus(r.bytes, status);
  return r;
}

// GSM 11.11 response to selecting the MF: 22 bytes.
std::vector<std::uint8_t> GsmMasterFileResponse() {
  return {0x00, 0x00,                    // RFU
          0x1F, 0x40,                    // free memory
          0x3F, 0x00,                    // file id
          0x01,                          // type: MF
          0x00, 0x00, 0x00, 0x00, 0x00,  // RFU
          0x09,                          // length of the GSM data
          0x13,                          // file characteristics
          0x02, 0x05, 0x05,              // DFs, EFs, CHVs
          0x00,                          // RFU
          0x83, 0x8A, 0x83, 0x8A};       // CHV1, unblock CHV1, CHV2, unblock CHV2 status
}

// Builds an ISO 7816-4 FCP template: tag 62 holding a file descriptor (82), the file id (83) and,
// for the EF, its size (80). The length byte is patched last: the DF template is 9 bytes, so
// fcp[1] = 7; the EF adds 4 bytes, giving 13 and 11.
std::vector<std::uint8_t> Fcp(std::uint16_t fileId, bool isEf) {
  std::vector<std::uint8_t> fcp = {0x62,
                                   0x00,
                                   0x82,
                                   0x01,
                                   static_cast<std::uint8_t>(isEf ? 0x01 : 0x38),
                                   0x83,
                                   0x02,
                                   static_cast<std::uint8_t>(fileId >> 8),
                                   static_cast<std::uint8_t>(fileId & 0xFF)};
  if (isEf) {
    fcp.insert(fcp.end(), {0x80, 0x02, static_cast<std::uint8_t>(kBinaryFileSize >> 8),
                           static_cast<std::uint8_t>(kBinaryFileSize & 0xFF)});
  }
  fcp[1] = static_cast<std::uint8_t>(fcp.size() - 2);
  return fcp;
}

// Builds an FCI template under tag 6F that holds only the application name under tag 84. Its
// length is the name length plus the two bytes of the 84 tag and its length.
std::vector<std::uint8_t> ApplicationFci() {
  std::vector<std::uint8_t> fci = {0x6F, static_cast<std::uint8_t>(2 + kApplicationName.size()), 0x84,
                                   static_cast<std::uint8_t>(kApplicationName.size())};
  fci.insert(fci.end(), kApplicationName.begin(), kApplicationName.end());
  return fci;
}

}  // namespace

// A deterministic fill, so that reads can be checked: offset 0 gives 3, offset 1 gives 10, and
// offset 40 gives 283 & 0xFF = 27.
std::uint8_t InitialBinaryByte(std::size_t offset) {
  return static_cast<std::uint8_t>((offset * 7 + 3) & 0xFF);
}

// The challenge is repeated out to kAuthenticationSize bytes and XORed with a fixed key. A 3-byte
// challenge supplies its bytes 0,1,2,0,1,2,0,1; an empty challenge yields the key itself.
std::vector<std::uint8_t> Authenticate(std::span<const std::uint8_t> challenge) {
  static constexpr std::uint8_t kKey[kAuthenticationSize] = {0x51, 0x55, 0x49, 0x4C, 0x4C, 0x4F, 0x4E, 0x31};
  std::vector<std::uint8_t> out(kAuthenticationSize);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t c = challenge.empty() ? 0 : challenge[i % challenge.size()];
    out[i] = static_cast<std::uint8_t>(c ^ kKey[i]);
  }
  return out;
}

// Each card gets its own generator seeded from std::random_device, so GET CHALLENGE differs
// between runs.
ProcessorCard::ProcessorCard(CardKind kind)
    : kind_(kind), atr_(AtrFor(kind)), t0_(kind == CardKind::kProcessorT0), random_(std::random_device{}()) {
  binary_.resize(kBinaryFileSize);
  for (std::size_t i = 0; i < binary_.size(); ++i) binary_[i] = InitialBinaryByte(i);
}

// The binary file keeps what UPDATE BINARY wrote; only the selection and any pending answer are
// dropped.
void ProcessorCard::Reset() {
  binarySelected_ = false;
  pending_.clear();
}

CardResponse ProcessorCard::Transfer(std::span<const std::uint8_t> command) {
  // Checked first so that command[0] and command[1] are always present for the dispatchers.
  if (command.size() < kApduHeaderSize) return Status(sw::kWrongLength);
  if (command[0] == kClaGsm) return Gsm(command);
  if (command[0] == kClaIso) return Iso(command);
  // Any class byte other than the two handled is refused before the instruction is looked at.
  return Status(sw::kClaNotSupported);
}

CardResponse ProcessorCard::Gsm(std::span<const std::uint8_t> command) {
  const auto ins = static_cast<Ins>(command[1]);
  // The instruction is checked before the APDU is parsed, so an unsupported instruction is
  // reported as such even when its lengths are malformed.
  if (ins != Ins::kSelect && ins != Ins::kGetResponse) return Status(sw::kInsNotSupported);
  const auto apdu = ParseApdu(command);
  if (!apdu) return Status(sw::kWrongLength);
  return ins == Ins::kSelect ? GsmSelect(*apdu) : GetResponse(*apdu);
}

CardResponse ProcessorCard::Iso(std::span<const std::uint8_t> command) {
  const auto ins = static_cast<Ins>(command[1]);
  switch (ins) {
    case Ins::kSelect:
    case Ins::kGetResponse:
    case Ins::kReadBinary:
    case Ins::kUpdateBinary:
    case Ins::kGetChallenge:
    case Ins::kInternalAuthenticate:
      break;
    default:
      return Status(sw::kInsNotSupported);
  }
  const auto apdu = ParseApdu(command);
  if (!apdu) return Status(sw::kWrongLength);
  // Any command but GET RESPONSE ends what was kept for it.
  if (ins != Ins::kGetResponse) pending_.clear();
  switch (ins) {
    case Ins::kSelect:
      return Select(*apdu);
    case Ins::kGetResponse:
      return GetResponse(*apdu);
    case Ins::kReadBinary:
      return ReadBinary(*apdu);
    case Ins::kUpdateBinary:
      return UpdateBinary(*apdu);
    case Ins::kGetChallenge:
      return GetChallenge(*apdu);
    default:
      return InternalAuthenticate(*apdu);
  }
}

// In the GSM set only the MF can be selected. The answer carries no data but announces the 22-byte
// MF response in SW2, to be fetched by GET RESPONSE. pending_ is cleared first, so a failed select
// leaves nothing to fetch.
CardResponse ProcessorCard::GsmSelect(const Apdu& apdu) {
  pending_.clear();
  if (apdu.data.size() != kFileIdSize || apdu.le) return Status(sw::kWrongLength);
  const std::uint16_t fileId = static_cast<std::uint16_t>((apdu.data[0] << 8) | apdu.data[1]);
  if (fileId != kMasterFile) return Status(sw::kGsmFileNotFound);
  binarySelected_ = false;
  pending_ = GsmMasterFileResponse();
  CardResponse r;
  r.bytes = {sw::kGsmResponseReady, static_cast<std::uint8_t>(pending_.size())};
  return r;
}

CardResponse ProcessorCard::GetResponse(const Apdu& apdu) {
  // The class byte of the GET RESPONSE itself picks the GSM or ISO status words, whichever command
  // filled pending_.
  const bool gsm = apdu.cla == kClaGsm;
  // GET RESPONSE takes no data and must carry a length.
  if (!apdu.data.empty() || !apdu.le) return Status(sw::kWrongLength);
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(gsm ? sw::kGsmIncorrectP1P2 : sw::kIncorrectP1P2);
  // A GET RESPONSE with nothing pending is refused, whether pending_ was never filled, already
  // fetched or cleared by another command.
  if (pending_.empty()) return Status(sw::kConditionsNotSatisfied);
  // A GSM card wants P3 no larger than what it announced. Under ISO Le is
  // the most the host takes (00 = 256): the card sends what it has, up to
  // that.
  if (gsm && *apdu.le > pending_.size()) return Status(sw::kWrongLength);
  // Suppose 30 bytes are pending: ISO Le 16 returns 16 bytes and kBytesAvailable with 14. After a
  // 22-byte GSM select, P3 10 returns 10 bytes and kGsmResponseReady with 12, while P3 30 is a
  // wrong length.
  return TakePending(*apdu.le, gsm ? sw::kGsmResponseReady : sw::kBytesAvailable);
}

// Hands out at most `most` bytes from the front of pending_; the final status depends on whether
// any bytes remain.
CardResponse ProcessorCard::TakePending(std::size_t most, std::uint8_t moreStatus) {
  const std::size_t count = std::min(most, pending_.size());
  CardResponse r;
  r.bytes.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  if (pending_.empty()) {
    AppendStatus(r.bytes, sw::kOk);
  } else {
    // The rest stays for the next GET RESPONSE, its count in SW2.
    r.bytes.push_back(moreStatus);
    r.bytes.push_back(PendingCount());
  }
  return r;
}

// Counts below kShortLeMax go into SW2 unchanged.
std::uint8_t ProcessorCard::PendingCount() const {
  // SW2 00 stands for 256 bytes or more.
  return pending_.size() >= kShortLeMax ? 0 : static_cast<std::uint8_t>(pending_.size());
}

CardResponse ProcessorCard::Select(const Apdu& apdu) {
  // P2 is checked before P1, so an unknown P2 is reported as incorrect P1/P2 whatever P1 holds.
  if (apdu.p2 != kSelectReturnFci && apdu.p2 != kSelectReturnFcp && apdu.p2 != kSelectNoData) {
    return Status(sw::kIncorrectP1P2);
  }
  std::vector<std::uint8_t> answer;
  if (apdu.p1 == kSelectByFileId) {
    // SELECT by file id with no data selects the MF.
    if (apdu.data.empty()) {
      binarySelected_ = false;
      answer = Fcp(kMasterFile, false);
    } else {
      if (apdu.data.size() != kFileIdSize) return Status(sw::kWrongLength);
      const std::uint16_t fileId = static_cast<std::uint16_t>((apdu.data[0] << 8) | apdu.data[1]);
      if (fileId == kMasterFile) {
        binarySelected_ = false;
        answer = Fcp(kMasterFile, false);
      } else if (fileId == kBinaryFile) {
        binarySelected_ = true;
        answer = Fcp(kBinaryFile, true);
      } else {
        return Status(sw::kFileNotFound);
      }
    }
  } else if (apdu.p1 == kSelectByName) {
    // A name must be 1 to kMaxNameSize bytes long before it is compared.
    if (apdu.data.empty() || apdu.data.size() > kMaxNameSize) return Status(sw::kWrongLength);
    // A name matches when it is the application's name or the start of it.
    if (apdu.data.size() > kApplicationName.size() ||
        !std::equal(apdu.data.begin(), apdu.data.end(), kApplicationName.begin())) {
      return Status(sw::kFileNotFound);
    }
    binarySelected_ = false;
    answer = ApplicationFci();
  } else {
    return Status(sw::kIncorrectP1P2);
  }
  // With P2 0C the file is still selected, but only kOk is returned and nothing is kept for GET
  // RESPONSE.
  if (apdu.p2 == kSelectNoData) return Status(sw::kOk);
  return DataAnswer(std::move(answer), apdu.le);
}

// Works out the offset for READ and UPDATE BINARY. With bit 8 of P1 set, the low five bits of P1
// name the file by short id, bits 6 and 7 must be 0, the file becomes current, and P2 alone is the
// offset (0..255). Otherwise the current file is used and P1 P2 form a 15-bit offset: P1 01, P2 20
// gives 0x120 = 288. An offset at or past the end fails with kWrongOffset.
bool ProcessorCard::BinaryTarget(const Apdu& apdu, std::size_t& offset, std::uint16_t& status) {
  if (apdu.p1 & kSfiFlag) {
    if ((apdu.p1 & kSfiMask) != kBinaryFileSfi || (apdu.p1 & ~(kSfiFlag | kSfiMask))) {
      status = sw::kFileNotFound;
      return false;
    }
    binarySelected_ = true;
    offset = apdu.p2;
  } else {
    if (!binarySelected_) {
      status = sw::kNoCurrentEf;
      return false;
    }
    offset = (static_cast<std::size_t>(apdu.p1) << 8) | apdu.p2;
  }
  if (offset >= binary_.size()) {
    status = sw::kWrongOffset;
    return false;
  }
  return true;
}

CardResponse ProcessorCard::ReadBinary(const Apdu& apdu) {
  if (!apdu.data.empty() || !apdu.le) return Status(sw::kWrongLength);
  std::size_t offset = 0;
  std::uint16_t status = sw::kOk;
  if (!BinaryTarget(apdu, offset, status)) return Status(status);
  // Le is clipped to what remains, and a short read is flagged: with 10 bytes left and Le 16, the
  // answer is those 10 bytes and kEndReached.
  const std::size_t count = std::min(*apdu.le, binary_.size() - offset);
  CardResponse r;
  r.bytes.assign(binary_.begin() + static_cast<std::ptrdiff_t>(offset),
                 binary_.begin() + static_cast<std::ptrdiff_t>(offset + count));
  AppendStatus(r.bytes, count < *apdu.le ? sw::kEndReached : sw::kOk);
  return r;
}

CardResponse ProcessorCard::UpdateBinary(const Apdu& apdu) {
  if (apdu.data.empty() || apdu.le) return Status(sw::kWrongLength);
  std::size_t offset = 0;
  std::uint16_t status = sw::kOk;
  if (!BinaryTarget(apdu, offset, status)) return Status(status);
  // The whole update must fit; nothing is written when it would run past the end of the file.
  if (apdu.data.size() > binary_.size() - offset) return Status(sw::kWrongLength);
  std::copy(apdu.data.begin(), apdu.data.end(), binary_.begin() + static_cast<std::ptrdiff_t>(offset));
  return Status(sw::kOk);
}

CardResponse ProcessorCard::GetChallenge(const Apdu& apdu) {
  if (!apdu.data.empty() || !apdu.le) return Status(sw::kWrongLength);
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  CardResponse r;
  // Returns exactly Le random bytes, each the low byte of one generator draw.
  r.bytes.resize(*apdu.le);
  for (auto& b : r.bytes) b = static_cast<std::uint8_t>(random_() & 0xFF);
  AppendStatus(r.bytes, sw::kOk);
  return r;
}

CardResponse ProcessorCard::InternalAuthenticate(const Apdu& apdu) {
  if (apdu.data.empty()) return Status(sw::kWrongLength);
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  // Without Le, the full kAuthenticationSize answer is offered. The answer also carries
  // kSlowCommandExtensions time extensions.
  CardResponse r = DataAnswer(Authenticate(apdu.data), apdu.le.value_or(kAuthenticationSize));
  r.timeExtensions = kSlowCommandExtensions;
  return r;
}

// Stores the answer in pending_ in every case, so GET RESPONSE can fetch whatever is not sent now.
// Under T=1, a 13-byte FCP with Le 8 sends 8 bytes and kBytesAvailable with 5; with no Le, all 13
// bytes go out followed by kOk.
CardResponse ProcessorCard::DataAnswer(std::vector<std::uint8_t> data, std::optional<std::size_t> le) {
  pending_ = std::move(data);
  if (t0_) {
    // T=0 carries no response data in a case 4 exchange: keep it for GET RESPONSE.
    CardResponse r;
    // For example, a 13-byte EF FCP under T=0 answers kBytesAvailable with SW2 13 and no data.
    r.bytes = {sw::kBytesAvailable, PendingCount()};
    return r;
  }
  // T=1 answers at once; what Le leaves out stays for GET RESPONSE (61 xx)
  // rather than being lost behind a 90 00.
  return TakePending(le.value_or(pending_.size()), sw::kBytesAvailable);
}

}  // namespace emulator::processor
