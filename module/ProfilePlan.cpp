// The plan of writes that makes a module match a profile: only what differs, block
// writes for two channels or more, a restart when the station or the line changes, and
// a refusal before anything is sent when the module could not be followed after it.
#include "module/Profile.h"

#include "protocol/ReplyFrame.h"

namespace tq70::module {
namespace {

using Module1::Req;

// The registers' words of eight channels' values.
template <typename T>
std::array<std::uint16_t, kChannels> AsWords(const std::array<T, kChannels>& values) {
  std::array<std::uint16_t, kChannels> words{};
  // The cast keeps the two's-complement bits, so an offset of -15 tenths becomes the word 65521.
  for (std::size_t i = 0; i < kChannels; ++i) words[i] = static_cast<std::uint16_t>(values[i]);
  return words;
}

PlannedWrite Planned(std::string from, std::string to, SettingWrite w) {
  // Copies the write's register, channel, words, read-back and expected values, and adds the
  // human-readable before and after texts.
  return {std::move(from), std::move(to), w.write, w.channel, std::move(w.words), w.read, std::move(w.expected)};
}

// Channel writes: one register when one channel differs, the block write for more.
template <typename T>
void PlanChannels(ApplyPlan& plan, Setting setting, const std::array<T, kChannels>& now,
                  const std::array<T, kChannels>& want, std::string (*text)(T)) {
  std::vector<int> differ;
  // Channels are numbered 1 to 8 and stored at index ch-1.
  for (int ch = 1; ch <= kChannels; ++ch)
    if (now[static_cast<std::size_t>(ch - 1)] != want[static_cast<std::size_t>(ch - 1)]) differ.push_back(ch);
  if (differ.empty()) return;
  // A single differing channel gets a single-register write addressed to that channel.
  if (differ.size() == 1) {
    const int ch = differ.front();
    const auto i = static_cast<std::size_t>(ch - 1);
    plan.writes.push_back(Planned(text(now[i]), text(want[i]), WriteOf(setting, static_cast<std::uint16_t>(want[i]), ch)));
    return;
  }
  // With two or more differences the block write sends all eight words. Its texts list all eight
  // values separated by spaces, for example when CH2 and CH5 differ.
  std::string from, to;
  for (std::size_t i = 0; i < kChannels; ++i) {
    from += (i == 0 ? "" : " ") + text(now[i]);
    to += (i == 0 ? "" : " ") + text(want[i]);
  }
  plan.writes.push_back(Planned(from, to, WriteOfAll(setting, AsWords(want))));
}

}  // namespace

ModuleConfig TargetOf(const ModuleConfig& current, const Profile& profile) {
  // Starts from the current configuration and overlays only the fields the profile gave.
  ModuleConfig t = current;
  if (profile.station) t.station = *profile.station;
  if (profile.baudCode) t.baudCode = *profile.baudCode;
  if (profile.parityCode) t.parityCode = *profile.parityCode;
  if (profile.stopCode) t.stopCode = *profile.stopCode;
  if (profile.types) t.types = *profile.types;
  if (profile.offsets) t.offsets = *profile.offsets;
  return t;
}

ApplyPlan PlanApply(const ModuleConfig& current, const Profile& profile) {
  ApplyPlan plan;
  plan.current = current;
  plan.target = TargetOf(current, profile);
  const ModuleConfig& now = current;
  const ModuleConfig& want = plan.target;
  // Channel writes (offsets, then types) are planned before station and line settings, and
  // `PlanFrames` puts the restart after every write. So all writes go out while the module is
  // still on its current station and line.
  PlanChannels<std::int16_t>(plan, Setting::Offset, now.offsets, want.offsets, &OffsetText);
  PlanChannels<std::uint16_t>(plan, Setting::Type, now.types, want.types, &TypeText);
  auto setting = [&](Setting which, std::uint16_t from, std::uint16_t to, std::string (*text)(std::uint16_t)) {
    if (from != to) plan.writes.push_back(Planned(text(from), text(to), WriteOf(which, to)));
  };
  const auto decimal = [](std::uint16_t n) { return std::to_string(n); };
  setting(Setting::Station, now.station, want.station, decimal);
  setting(Setting::Baud, now.baudCode, want.baudCode, &BaudText);
  setting(Setting::Parity, now.parityCode, want.parityCode, &ParityText);
  setting(Setting::Stop, now.stopCode, want.stopCode, &StopText);
  // A restart is needed only when the station, baud, parity or stop bits change; offsets and types
  // alone never trigger one.
  plan.restart = now.station != want.station || now.baudCode != want.baudCode || now.parityCode != want.parityCode ||
                 now.stopCode != want.stopCode;
  // After the restart the port follows the module and the requests go to its new station:
  // a stored value that neither can follow stops the plan before its first write.
  if (plan.restart) {
    using Refused = PlanRefusal::Setting;
    // The checks run in order (station, baud, parity, stop), and only the first failure is
    // recorded. A target value may come from the current configuration when the profile left the
    // key out, which is why the message asks for that key.
    if (!StationCode(want.station)) {
      plan.refusal = PlanRefusal{Refused::Station, want.station};
    } else if (!BaudCode(Module1::ModuleBaudRate(want.baudCode))) {
      plan.refusal = PlanRefusal{Refused::Baud, want.baudCode};
    } else if (want.parityCode >= std::size(kParityKeys)) {
      plan.refusal = PlanRefusal{Refused::Parity, want.parityCode};
    } else if (!LineOf(want)) {
      plan.refusal = PlanRefusal{Refused::Stop, want.stopCode};
    }
  }
  return plan;
}

std::vector<ByteArray> PlanFrames(const ApplyPlan& plan, const ModuleClient& client) {
  std::vector<ByteArray> frames;
  // One frame per planned write, in plan order, built by the client from the register, channel and
  // words.
  for (const PlannedWrite& w : plan.writes) frames.push_back(client.Frame(w.write, w.channel, w.words));
  if (plan.restart) frames.push_back(client.Frame(Req::Restart));
  return frames;
}

std::string PlanRefusal::Describe(Language language) const {
  const bool zh = language == Language::Chinese;
  const std::string code = std::to_string(value);
  std::string what, key;
  switch (setting) {
    case Setting::Station:
      key = "station";
      what = zh ? "站地址将为 " + code + ", 不在 " + Module1::ModuleStationRange("~") + " 之内"
                : "station address would be " + code + ", not one from " + Module1::ModuleStationRange(" to ");
      break;
    case Setting::Baud: {
      key = "baud";
      const int rate = Module1::ModuleBaudRate(value);
      // A code with no known rate (rate 0) is shown as the raw code instead of a number.
      const std::string shown = rate != 0 ? std::to_string(rate) : (zh ? "代码 " : "code ") + code;
      what = zh ? "波特率将为 " + shown + ", PC 的串口不支持"
                : "baud rate would be " + shown + ", which the PC's serial port cannot run at";
      break;
    }
    case Setting::Parity:
      key = "parity";
      what = zh ? "校验将为代码 " + code + ", 不是 none、odd 或 even" : "parity would be code " + code + ", not none, odd or even";
      break;
    case Setting::Stop:
      key = "stop";
      what = zh ? "停止位将为代码 " + code + ", 不是 1、1.5 或 2" : "stop bits would be code " + code + ", not 1, 1.5 or 2";
      break;
  }
  // Every message ends by naming the profile key that would fix the target value.
  return zh ? "重启后模块的" + what + ": 请在配置文件中给出 \"" + key + "\""
            : "after the restart the module's " + what + ": give \"" + key + "\" in the profile";
}

}  // namespace tq70::module
