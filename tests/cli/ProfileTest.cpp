// Profiles: what a dump writes reads back as the same configuration, and the plan of
// writes holds only what differs, with block writes for two channels or more.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "module/Profile.h"
#include "protocol/Module1.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"
#include "tests/support/ScriptedModule.h"

namespace tq70::test {
namespace {

using module::ModuleConfig;
using module::ParseProfile;
using module::PlanApply;

// Each setting is given a value so that a field dropped by the dump or the parse shows up as a
// mismatch. The offsets hold -5 and 32767, the int16 maximum, at the edges.
ModuleConfig Sample() {
  ModuleConfig c;
  c.station = 7;
  c.baudCode = 6;    // 19200
  c.parityCode = 2;  // even
  c.stopCode = 1;    // 1.5
  c.offsets = {0, -5, 15, 0, 0, 0, 0, 32767};
  // The types cover each of the eight codes TypeCode accepts, 0 to 7.
  c.types = {0, 1, 2, 3, 4, 5, 6, 7};
  return c;
}

TEST(Profile, WhatADumpWritesReadsBackTheSame) {
  const ModuleConfig config = Sample();
  const std::string text = module::WriteProfile(config, {4711, -2048}, "2026-12-13T23:41:07+01:00", "tq70ctl V1.0");
  const auto parsed = ParseProfile(text);
  // The message shows the first problem only if one exists, so the indexing never touches an empty
  // vector.
  ASSERT_TRUE(parsed.profile) << (parsed.problems.empty() ? "" : parsed.problems[0].where + ": " + parsed.problems[0].what);
  // Applying the profile to an empty ModuleConfig must yield the whole of Sample. Any setting the
  // dump left out would stay at its default and fail the comparison.
  EXPECT_EQ(module::TargetOf(ModuleConfig{}, *parsed.profile), config);
  EXPECT_NE(text.find("\"module_temp\": null"), std::string::npos);  // a faulted sensor
  // Stop code 1 is written as the number 1.5, matching ParseSetting turning "1.5" into 1.
  EXPECT_NE(text.find("\"stop\": 1.5"), std::string::npos);
}

TEST(Profile, LeftOutSettingsStayAsTheModuleHasThem) {
  const auto parsed = ParseProfile(R"({"format": "tq70-profile", "version": 1, "module": {"types": ["J","J","J","J","J","J","J","J"]}})");
  ASSERT_TRUE(parsed.profile);
  const ModuleConfig target = module::TargetOf(Sample(), *parsed.profile);
  EXPECT_EQ(target.station, 7);
  EXPECT_EQ(target.offsets, Sample().offsets);
  // Sample had type 0 on CH1, so 1 shows the profile's "J" replaced it, while the station and
  // offsets the profile omits are kept.
  EXPECT_EQ(target.types[0], 1);
}

TEST(Profile, TheWindowHearsProblemsInChineseAtTheSamePlaces) {
  struct Case {
    std::string text;
    std::string where, what;
  };
  const std::string head = R"({"format": "tq70-profile", "version": 1, )";
  const Case cases[] = {
      {"{\n  \"format\": tq70\n}", "第 2 行, 第 14 列 (第 16 字节)", "不是有效的 JSON: "},
      {head + R"("module": {"station": 0}})", "module.station", "0 不是 1~247 之间的站地址"},
      {head + R"("module": {"offsets": [0, 0, "1", 0, 0, 0, 0, 0]}})", "module.offsets[2]", "应为度数 (数字), 而不是字符串 \"1\""},
      {head + R"("module": {"rate": 9600}})", "module.rate", "未知的键 (此处可用: station, baud, parity, stop, types, offsets)"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseProfile(c.text, module::Language::Chinese);
    // Each malformed text must yield exactly one problem. Only the prefix of what is compared,
    // since a parser detail follows it.
    ASSERT_EQ(parsed.problems.size(), 1U) << c.text;
    EXPECT_EQ(parsed.problems[0].where, c.where);
    EXPECT_TRUE(parsed.problems[0].what.starts_with(c.what)) << parsed.problems[0].what;
  }
}

TEST(Profile, HostileTextIsRefusedWithBoundedMessages) {
  const std::string head = R"({"format": "tq70-profile", "version": 1, )";
  // 100000 open and 100000 close brackets; the refusal must come from the depth limit of 16 and
  // not from following every level.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  };
  const Case cases[] = {
      {"a number beyond double", head + R"("module": {"offsets": [0,0,0,0,0,0,0,1e400]}})", "number overflow"},
      {"nested under the station", head + R"("module": {"station": )" + deep + "}}", "nested deeper than 16"},
      {"nested under the id", head + R"("module": {}, "info": {"id": )" + deep + "}}", "nested deeper than 16"},
      {"a key of 100 kB", head + R"("module": {")" + std::string(100'000, 'k') + R"(": 1}})", "unknown key"},
      {"a repeated key of 100 kB",
       head + R"("module": {}, ")" + std::string(100'000, 'k') + R"(": 1, ")" + std::string(100'000, 'k') + R"(": 1})",
       "repeated key"},
  };
  for (const Case& c : cases) {
    for (const auto language : {module::Language::English, module::Language::Chinese}) {
      const auto parsed = ParseProfile(c.text, language);
      EXPECT_FALSE(parsed.profile) << c.name;
      ASSERT_FALSE(parsed.problems.empty()) << c.name;
      // Every message stays under 300 characters in both languages, so a 100 kB key is never
      // echoed whole.
      for (const auto& p : parsed.problems) EXPECT_LT(p.where.size() + p.what.size(), 300U) << c.name;
    }
    const auto english = ParseProfile(c.text).problems;
    bool said = false;
    for (const auto& p : english) said = said || p.what.find(c.says) != std::string::npos;
    // front() relies on the non-empty assertion made in the English pass above.
    EXPECT_TRUE(said) << c.name << ": " << english.front().where << ": " << english.front().what;
  }
}

TEST(Profile, PlanWritesOnlyWhatDiffers) {
  ModuleConfig current = Sample();
  module::Profile same;
  same.offsets = current.offsets;
  same.station = current.station;
  // A profile that repeats the current offsets and station plans no write and no restart.
  EXPECT_TRUE(PlanApply(current, same).writes.empty());
  EXPECT_FALSE(PlanApply(current, same).restart);

  // One channel: its own register. Two or more: the block write of all eight.
  module::Profile one;
  one.offsets = current.offsets;
  (*one.offsets)[2] = -5;
  // Only index 2 differs, so the plan is a single OffsetWrite, and the 0-based index becomes
  // channel 3.
  auto plan = PlanApply(current, one);
  ASSERT_EQ(plan.writes.size(), 1U);
  EXPECT_EQ(plan.writes[0].write, Module1::Req::OffsetWrite);
  EXPECT_EQ(plan.writes[0].channel, 3);

  module::Profile types;
  types.types = std::array<std::uint16_t, 8>{7, 6, 5, 4, 3, 2, 1, 0};
  types.baudCode = 5;
  plan = PlanApply(current, types);
  ASSERT_EQ(plan.writes.size(), 2U);
  // The types differ on more than one channel, so they go as the block write, placed before the
  // baud write.
  EXPECT_EQ(plan.writes[0].write, Module1::Req::AllTypesWrite);
  EXPECT_EQ(plan.writes[1].write, Module1::Req::BaudWrite);
  // A baud change is a line setting, so the plan ends with a restart.
  EXPECT_TRUE(plan.restart);

  // The frames, byte for byte: a block write of types as the register map spells it.
  RecordingSio sio;
  FakeClock clock;
  // The sleep callback does nothing; no frame is sent here, only composed.
  module::Link link(sio, clock, [](int) {});
  const module::ModuleClient client(link, 1, {});
  const auto frames = module::PlanFrames(plan, client);
  // Two writes plus the restart that plan.restart adds give three frames.
  ASSERT_EQ(frames.size(), 3U);
  // The last type 0 is sent as 00 00, from base 0x0258 with eight registers.
  EXPECT_EQ(frames[0], Module1::MakeFrame("01 10 02 58 00 08 10 00 07 00 06 00 05 00 04 00 03 00 02 00 01 00 00"));
  EXPECT_EQ(frames[1], Module1::MakeFrame("01 06 00 1F 00 05"));
  EXPECT_EQ(frames[2], client.Frame(Module1::Req::Restart));
}

}  // namespace
}  // namespace tq70::test

namespace tq70::test {
namespace {

using State = module::ApplyStep::State;

// The members are constructed in declaration order: fake needs sio, and link needs sio and clock,
// so reordering them would hand out references to unbuilt members. The scripted module starts at
// station 1 (0x001E) and baud code 5 (0x001F), and its empty third argument means no register
// refuses.
struct Bench {
  RecordingSio sio;
  FakeClock clock;
  ScriptedModule fake{sio, {{0x001E, 1}, {0x001F, 5}}, {}};
  // Sleeping advances the fake clock, so timeouts and waits elapse without real time passing.
  module::Link link{sio, clock, [this](int ms) { clock.Advance(static_cast<std::uint64_t>(ms)); }};
  module::ModuleClient client{link, 0, {50, 0}};

  Bench() {
    sio.present.insert(1);
    // Every frame written to the port is answered at once by the scripted module.
    sio.onWrite = [this](int port, const ByteArray& f) { fake.Answer(port, f); };
    EXPECT_EQ(link.Open(1, {}), 0);
  }
  // The report's steps are reduced to name and state pairs so that a whole report can be compared
  // in one expectation.
  std::vector<std::pair<std::string, State>> Steps(const module::ApplyReport& report) const {
    std::vector<std::pair<std::string, State>> steps;
    for (const auto& s : report.steps) steps.emplace_back(s.Name(), s.state);
    return steps;
  }
  // Write frames (06, 10) the module was sent.
  int WritesSent() const { return fake.writes; }
};

TEST(ProfileApply, APlanTheLineCannotFollowIsRefusedBeforeTheFirstWrite) {
  // Stored values the PC cannot run at, and a profile that changes the station only, or
  // a line setting as well: after the restart the port could not follow.
  struct Case {
    const char* name;
    std::uint16_t reg, value;
    bool changeBaud;
    const char* says;
  };
  // Baud codes run 1200 = 2 up to 115200 = 11, so 8 is 43000, a rate the port cannot run, and 1 is
  // no rate. Parity is stored at 0x0023 and stop at 0x0022.
  const Case cases[] = {
      {"43000 stored", 0x001F, 8, false, "43000"},
      {"baud code 1 stored", 0x001F, 1, false, "code 1"},
      {"parity code 7 stored", 0x0023, 7, true, "parity would be code 7"},
      {"stop code 5 stored", 0x0022, 5, true, "stop bits would be code 5"},
  };
  for (const Case& c : cases) {
    Bench b;
    // The stored value is planted before ReadConfig, so the plan starts from it.
    b.fake.regs[c.reg] = c.value;
    module::Profile profile;
    profile.station = 2;
    profile.offsets = std::array<std::int16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
    // Parity and stop only matter when a line setting forces a restart, so those cases also change
    // the baud.
    if (c.changeBaud) profile.baudCode = 6;
    const auto plan = PlanApply(b.client.ReadConfig(), profile);
    ASSERT_TRUE(plan.refusal) << c.name;
    EXPECT_NE(plan.refusal->Describe().find(c.says), std::string::npos) << plan.refusal->Describe();
    EXPECT_FALSE(plan.refusal->Describe(module::Language::Chinese).empty());
    const auto report = module::Apply(b.client, plan);
    EXPECT_TRUE(report.refused) << c.name;
    EXPECT_FALSE(report.Succeeded()) << c.name;
    // A refused plan is still reported step by step, with every step NotSent and no write frame
    // reaching the module.
    for (const auto& step : report.steps) EXPECT_EQ(step.state, State::NotSent) << c.name;
    EXPECT_EQ(b.WritesSent(), 0) << c.name;
  }
  // The same stored rate with a profile that sets it is a plan like any other.
  Bench b;
  b.fake.regs[0x001F] = 8;
  module::Profile profile;
  profile.baudCode = 5;
  // With a profile that sets the baud, the stored 43000 is replaced rather than kept, so nothing
  // is refused.
  EXPECT_FALSE(PlanApply(b.client.ReadConfig(), profile).refusal);
}

TEST(ProfileApply, AnUnansweredWriteIsReadBackBeforeItIsCalledFailed) {
  struct Case {
    const char* name;
    std::set<int> storeSilently, ignore;
    int diesAfter;
    std::vector<State> states;  // offsets, types, parity, restart, check
    bool succeeded;
  };
  // The numbers pair with the steps as the case names tell: 2 is the types write and 4 the
  // restart. A lost answer is read back and found written, so it is Done. A module that dies
  // leaves the types Unknown. Types that never arrive read back unchanged and are Failed. Whatever
  // follows a failure is NotSent.
  const Case cases[] = {
      {"the answer to the types is lost", {2}, {}, 0,
       {State::Done, State::Done, State::Done, State::Done, State::Done}, true},
      {"the module takes the types and dies", {}, {}, 2,
       {State::Done, State::Unknown, State::NotSent, State::NotSent, State::NotSent}, false},
      {"the types never arrive", {}, {2}, 0,
       {State::Done, State::Failed, State::NotSent, State::NotSent, State::NotSent}, false},
      {"the restart is taken, its answer lost", {4}, {}, 0,
       {State::Done, State::Done, State::Done, State::Done, State::Done}, true},
  };
  for (const Case& c : cases) {
    Bench b;
    b.fake.storeSilently = c.storeSilently;
    b.fake.ignore = c.ignore;
    b.fake.diesAfter = c.diesAfter;
    // Offsets, types and the parity (a line setting: the restart and the check follow).
    module::Profile profile;
    profile.offsets = std::array<std::int16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
    profile.types = std::array<std::uint16_t, 8>{1, 1, 1, 1, 1, 1, 1, 1};
    profile.parityCode = 2;
    const auto plan = PlanApply(b.client.ReadConfig(), profile);
    const auto report = module::Apply(b.client, plan);
    std::vector<State> states;
    for (const auto& step : report.steps) states.push_back(step.state);
    EXPECT_EQ(states, c.states) << c.name;
    EXPECT_EQ(report.Succeeded(), c.succeeded) << c.name;
    if (!c.succeeded) {
      ASSERT_TRUE(report.failure) << c.name;
      // Both failing cases end on a missing answer, not on a refusal.
      EXPECT_EQ(report.failure->kind(), module::ModuleError::Kind::NoReply) << c.name;
    }
  }
  EXPECT_EQ(module::ApplyStep::StateName(State::Unknown), "unknown: may have been written");
  EXPECT_EQ(module::ApplyStep::StateName(State::Unknown, module::Language::Chinese), "未知: 可能已写入");
}

TEST(ProfileApply, AStopRequestEndsThePlanBetweenTwoSteps) {
  Bench b;
  module::Profile profile;
  profile.offsets = std::array<std::int16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  profile.types = std::array<std::uint16_t, 8>{1, 1, 1, 1, 1, 1, 1, 1};
  const auto plan = PlanApply(b.client.ReadConfig(), profile);
  int asked = 0;
  // The stop callback returns true from its second call on: the offsets go out, the types are
  // NotSent, and exactly one write frame reaches the module.
  const auto report = module::Apply(b.client, plan, [&] { return ++asked > 1; });
  EXPECT_TRUE(report.interrupted);
  EXPECT_FALSE(report.Succeeded());
  EXPECT_EQ(b.Steps(report), (std::vector<std::pair<std::string, State>>{{"the offsets CH1-CH8", State::Done},
                                                                         {"the types CH1-CH8", State::NotSent}}));
  EXPECT_EQ(b.WritesSent(), 1);
}

TEST(ProfileApply, AFailureHalfWayTellsWhatWasWrittenAndWhatNot) {
  RecordingSio sio;
  sio.present.insert(1);
  FakeClock clock;
  // The third argument lists the registers that refuse a write, here the baud register 0x001F.
  ScriptedModule fake{sio, {{0x001E, 1}, {0x001F, 5}}, {0x001F}};  // the baud register refuses
  sio.onWrite = [&](int port, const ByteArray& f) { fake.Answer(port, f); };
  module::Link link(sio, clock, [&](int ms) { clock.Advance(static_cast<std::uint64_t>(ms)); });
  ASSERT_EQ(link.Open(1, {}), 0);
  module::ModuleClient client(link, 0, {50, 0});

  module::Profile profile;
  profile.offsets = std::array<std::int16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  profile.baudCode = 6;
  profile.parityCode = 1;
  const auto plan = PlanApply(client.ReadConfig(), profile);
  const auto report = module::Apply(client, plan);
  ASSERT_FALSE(report.Succeeded());
  // A refused write is reported as Refused, unlike the silent module above, which gave NoReply.
  EXPECT_EQ(report.failure->kind(), module::ModuleError::Kind::Refused);
  std::vector<std::pair<std::string, State>> steps;
  for (const auto& s : report.steps) steps.emplace_back(s.Name(), s.state);
  EXPECT_EQ(steps, (std::vector<std::pair<std::string, State>>{{"the offsets CH1-CH8", State::Done},
                                                                {"the baud rate", State::Failed},
                                                                {"the parity", State::NotSent},
                                                                {"the restart", State::NotSent},
                                                                {"the check at the new settings", State::NotSent}}));
  // CH8's offset sits at 0x01F4 + 7. It holds 8, so the offsets block was written before the baud
  // write failed.
  EXPECT_EQ(fake.regs[0x01F4 + 7], 8);  // written before the failure
  EXPECT_EQ(fake.regs[0x0023], 0);      // never sent
}

}  // namespace
}  // namespace tq70::test
