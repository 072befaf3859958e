#pragma once
// Module profiles: the module's configuration as a small versioned JSON file (see
// docs/profile.md), its validation, the plan of writes that makes a module match it and
// the carrying out of that plan with read-back and, for line changes, a restart.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/Module.h"
#include "module/ModuleSettings.h"
#include "protocol/Codings.h"

namespace tq70::module {

inline constexpr std::string_view kProfileFormat = "tq70-profile";
inline constexpr int kProfileVersion = 1;

// What a profile asks of a module. A setting the file leaves out is left as it is.
struct Profile {
  std::optional<std::uint16_t> station;
  std::optional<std::uint16_t> baudCode;
  std::optional<std::uint16_t> parityCode;
  std::optional<std::uint16_t> stopCode;
  std::optional<std::array<std::uint16_t, kChannels>> types;
  std::optional<std::array<std::int16_t, kChannels>> offsets;  // tenths
};

// One fault of a profile: where ("module.offsets[3]", or "line 2, column 14" for text
// that is not JSON) and what, in the language asked for.
struct ProfileProblem {
  std::string where;
  std::string what;
};

struct ProfileParse {
  std::optional<Profile> profile;  // only when there is no problem at all
  std::vector<ProfileProblem> problems;
};

// Reads and checks a whole profile: JSON syntax, format and version, unknown or repeated
// keys, value types, ranges and encodability. Never throws.
ProfileParse ParseProfile(std::string_view text, Language language = Language::English);

// The profile text of a module's configuration (every setting present) with the
// informational part: identifier, module temperature, date, tool.
std::string WriteProfile(const ModuleConfig& config, const ModuleInfo& info, std::string_view date,
                         std::string_view tool);

// The configuration the module has once the profile is applied.
ModuleConfig TargetOf(const ModuleConfig& current, const Profile& profile);

struct PlannedWrite {
  std::string from, to;     // the values as people read them
  Module1::Req write;
  int channel = 0;
  std::vector<std::uint16_t> words;  // what the write carries
  Module1::Req read;        // the read that checks it
  std::vector<std::uint16_t> expected;
  // "the offsets CH1-CH8", "波特率"
  std::string Name(Language language = Language::English) const { return RegisterName(write, channel, language); }
};

// Why a plan cannot be carried out: after its restart the module would run on line
// settings the PC's port cannot follow, or at a station no request can reach (a stored
// value the profile leaves as it is). Found before anything is sent.
struct PlanRefusal {
  enum class Setting { Station, Baud, Parity, Stop };
  Setting setting = Setting::Baud;
  std::uint16_t value = 0;  // the register's value after the restart
  std::string Describe(Language language = Language::English) const;
};

struct ApplyPlan {
  ModuleConfig current;
  ModuleConfig target;
  std::vector<PlannedWrite> writes;  // only what differs; block writes for two channels or more
  bool restart = false;              // station or line settings change
  std::optional<PlanRefusal> refusal;  // when set, Apply sends nothing
};

ApplyPlan PlanApply(const ModuleConfig& current, const Profile& profile);
// The frames the plan writes, in order, the restart last when there is one.
std::vector<ByteArray> PlanFrames(const ApplyPlan& plan, const ModuleClient& client);

struct ApplyStep {
  // Unknown: the write went out and neither it nor the read of the register after it was
  // answered; the module may hold the new value.
  enum class State { Done, Failed, NotSent, Unknown };
  Subject subject;
  State state = State::NotSent;
  // "the offsets CH1-CH8", "the restart" / "偏移值 CH1-CH8", "重启模块"
  std::string Name(Language language = Language::English) const;
  // "done", "failed", "not sent", "unknown: may have been written" / "已完成", "失败", ...
  static std::string StateName(State state, Language language = Language::English);
};

struct ApplyReport {
  std::vector<ApplyStep> steps;  // every write, then the restart and the check at the new settings
  std::optional<ModuleError> failure;
  bool refused = false;      // the plan has a refusal: nothing was sent
  bool interrupted = false;  // asked to stop between two steps
  bool Succeeded() const { return !failure && !refused && !interrupted; }
};

// Carries out the plan: each write followed by its read-back; then, when the plan says
// so, the restart, the link and the client moved to the new settings, and a read of the
// whole configuration there compared with the target. Stops at the first failure, or
// before the next step once `stopRequested` says so; the report tells which steps were
// done, which failed, which may have been written and which were never sent. Never
// throws: the report is all there is.
ApplyReport Apply(ModuleClient& client, const ApplyPlan& plan, const std::function<bool()>& stopRequested = {});

// What the module holds after a plan toward `target` was carried out as `report` says:
// the target when every step was done (or nothing needed writing: no report), else what
// it answers now to the client as the plan left it; nothing when it does not answer.
std::optional<ModuleConfig> HeldAfter(ModuleClient& client, const ModuleConfig& target,
                                      const std::optional<ApplyReport>& report);

}  // namespace tq70::module
