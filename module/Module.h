#pragma once
// The module's registers through a Link: reads decoded with the project's codings,
// writes composed from the register map and checked by reading back. Failures are
// thrown as ModuleError, which says which kind of failure it was.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "module/Link.h"
#include "module/Wording.h"
#include "core/ByteArray.h"
#include "protocol/RegisterMap.h"

namespace tq70::module {

// The module's thermocouple channels.
inline constexpr int kChannels = Module1::kChannelCount;

// What a NoReply or Refused failure adds: the attempts made and their time-out, or the
// exception code.
struct FailureDetail {
  int attempts = 0;
  int timeoutMs = 0;
  std::uint8_t exceptionCode = 0;
};

class ModuleError : public std::runtime_error {
 public:
  enum class Kind {
    Refused,    // an exception reply
    Mismatch,   // a read-back differs from what was written
    NoReply,    // no complete valid reply after the retries
    PortFailed, // the port stopped working
  };
  using Detail = FailureDetail;
  ModuleError(Kind kind, Subject subject, Detail detail = {})
      : std::runtime_error(Describe(kind, subject, detail, Language::English)),
        kind_(kind),
        subject_(subject),
        detail_(detail) {}
  Kind kind() const { return kind_; }
  const Subject& subject() const { return subject_; }
  std::uint8_t exceptionCode() const { return detail_.exceptionCode; }
  // The failure in words (what() is the English).
  std::string Describe(Language language) const { return Describe(kind_, subject_, detail_, language); }

 private:
  static std::string Describe(Kind kind, const Subject& subject, const Detail& detail, Language language);

  Kind kind_;
  Subject subject_;
  Detail detail_;
};

struct Timing {
  int timeoutMs = 1000;
  int retries = 2;
  int beginMs = 0;  // > 0: an attempt that has received nothing by then ends there (Link::Transact)
};

// Everything `apply` can change, as the registers hold it.
struct ModuleConfig {
  std::uint16_t station = 1;
  std::uint16_t baudCode = 5;
  std::uint16_t parityCode = 0;
  std::uint16_t stopCode = 0;
  std::array<std::int16_t, kChannels> offsets{};  // tenths of a degree
  std::array<std::uint16_t, kChannels> types{};   // codes into kSensorTypeLetters
  bool operator==(const ModuleConfig&) const = default;
};

// What the module tells about itself and cannot be set.
struct ModuleInfo {
  std::uint16_t id = 0;
  std::int16_t moduleTemp = 0;  // tenths; FaultValue for a fault
};

// The PC side of a module's line settings (1.5 stop bits is served by 2); nothing for a
// baud code the module or this PC's port cannot run at, or a parity code out of the list.
std::optional<SerialLine> LineOf(const ModuleConfig& config);

// A register's signed value in degrees; nothing for the fault marker when faultMarker.
std::optional<double> Degrees(std::int16_t tenths, bool faultMarker);

class ModuleClient {
 public:
  // `station` 0 reaches the single module on the line (it answers under its own address).
  ModuleClient(Link& link, std::uint8_t station, Timing timing);

  std::uint8_t Station() const { return station_; }
  void SetStation(std::uint8_t station) { station_ = station; }
  // The station byte of the last answer (the module's own address).
  std::uint8_t AnsweredBy() const { return answeredBy_; }
  Link& link() { return link_; }
  Timing& timing() { return timing_; }

  // The frame of a register map row's request to this station: a read, or a write
  // carrying `words` (Module1::RequestOf).
  ByteArray Frame(Module1::Req kind, int channel = 0, std::vector<std::uint16_t> words = {}) const;

  // Sends a frame and returns the normal answer; throws ModuleError otherwise.
  ByteArray Transact(const ByteArray& request, const Subject& subject);
  ByteArray Transact(const ByteArray& request, const Subject& subject, Timing timing);

  // The registers a read row asks for, as 16-bit words.
  std::vector<std::uint16_t> ReadWords(Module1::Req kind, int channel = 0);
  // A write row with its words, then its read row to compare. Throws Mismatch when the
  // module holds other values than `expected` afterwards.
  void WriteAndVerify(Module1::Req write, int channel, std::vector<std::uint16_t> words, Module1::Req read,
                      const std::vector<std::uint16_t>& expected);

  std::array<std::int16_t, kChannels> ReadTemps();
  ModuleConfig ReadConfig();
  ModuleInfo ReadInfo();
  // Writes the build's restart code; the module answers, then restarts on its stored settings.
  void Restart();

 private:
  Link& link_;
  std::uint8_t station_;
  Timing timing_;
  std::uint8_t answeredBy_ = 0;
};

// Words of a 03 answer (after the byte count).
std::vector<std::uint16_t> Words(const ByteArray& reply);

}  // namespace tq70::module
