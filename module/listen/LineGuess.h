#pragma once
// Finding a line's settings by listening only: each rate and parity in turn for a few
// seconds, counting the frames that pass their CRC. Settings at which a few frames pass
// and next to nothing fails win at once; otherwise, once every one was tried, those at
// which the most passed. Parity goes before none at each rate: a port set to no parity
// reads an even- or odd-parity line's bytes whole (the parity bit passes for a stop bit),
// while a port set to a parity the line does not have spoils its bytes.
#include <cstdint>
#include <optional>
#include <vector>

#include "module/listen/Pairer.h"
#include "serial/SerialLine.h"

namespace tq70::listen {

// The settings tried, in order: each rate of the module's that the PC's port runs at, the
// common ones first, each with even, odd and no parity; stop and data bits as in `base`.
std::vector<SerialLine> GuessCandidates(const SerialLine& base);

class LineGuess {
 public:
  static constexpr int kTryMs = 2500;
  static constexpr std::uint64_t kEnoughFrames = 3;
  static constexpr std::uint64_t kHopelessBytes = 64;  // heard without one good frame

  struct Tried {
    SerialLine line;
    std::uint64_t good = 0;
    std::uint64_t bad = 0;  // CRC failed or no frame
    std::uint64_t bytes = 0;
  };

  explicit LineGuess(std::vector<SerialLine> candidates, int tryMs = kTryMs);

  // The trial starts at nowUs with the first settings.
  void Begin(std::int64_t nowUs);
  // The settings to listen at now; nothing once the guess is over.
  std::optional<SerialLine> Current() const;
  // What was heard at the current settings, and how many bytes.
  void Count(const std::vector<ListenEvent>& heard, std::uint64_t bytes);
  // Moves on when the current settings are clearly right, clearly wrong or have had their
  // time; true when Current() changed (to the next settings, or to nothing: over).
  bool Advance(std::int64_t nowUs);
  bool Over() const { return over_; }
  // The settings found: nothing when no frame passed its CRC at any.
  std::optional<SerialLine> Found() const;
  const std::vector<Tried>& Results() const { return tried_; }
  // The share of the trials done, 0..1.
  double Progress() const;

 private:
  void Finish();

  std::vector<Tried> tried_;
  std::int64_t tryUs_;
  std::size_t current_ = 0;
  std::int64_t startedUs_ = 0;
  bool over_ = false;
  std::optional<std::size_t> found_;
};

}  // namespace tq70::listen
