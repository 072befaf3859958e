// The tools menu's module profiles against the simulated module in real time: a profile
// saved from the window, one applied with the operator's consent (the port following the
// module's new rate), and profiles refused before anything is sent.
#include <QMenu>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/ProfileJobs.h"
#include "console/Texts.h"
#include "module/Link.h"
#include "module/Profile.h"
#include "tests/console/ChosenFiles.h"
#include "tests/console/GermanSystem.h"
#include "tests/console/LiveConsole.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

// Requests of function 06 or 10 among those the module received.
int Writes(const sim::test::SimProcess& module) {
  int n = 0;
  for (const std::string& frame : module.ReceivedFrames()) n += frame.compare(3, 2, "03") != 0 ? 1 : 0;
  return n;
}

class ProfileLiveTest : public LiveConsoleTest {
 protected:
  ChosenFiles files;

  void SetUp() override {
    std::ofstream(dir / "module.state") << "address=3\nbaud=5\nparity=0\nstop=0\noffset2=-5\ntype1=1\ntype8=7\n";
    StartModule({"--state", dir / "module.state"});
    LoadWindow();
    w->Profiles().SetFileChooser(&files);
  }

  QStringList MenuEntries() const {
    QStringList entries;
    for (const QAction* a : w->Button("cmdTools")->menu()->actions()) entries << a->text();
    return entries;
  }
};

TEST_F(ProfileLiveTest, SavedProfileHoldsTheModulesConfigurationAndTheWindowWorksOn) {
  EXPECT_EQ(MenuEntries(), (QStringList{"温度趋势…", "保存模块配置…", "写入模块配置…", "总线模块…", "偏移校准…", "调试记录…", "批量调试…",
                                         "线路监听…"}));
  Open();
  files.toSave = QString::fromStdString(dir / "saved.json");
  w->Profiles().Save();

  const auto parsed = module::ParseProfile(Slurp(dir / "saved.json"));
  ASSERT_TRUE(parsed.profile) << w->MonitorText().toStdString();
  const module::ModuleConfig saved = module::TargetOf({}, *parsed.profile);
  EXPECT_EQ(saved.station, 3);
  EXPECT_EQ(saved.offsets[1], -5);
  EXPECT_EQ(saved.types[0], 1);
  EXPECT_EQ(saved.types[7], 7);
  EXPECT_NE(Slurp(dir / "saved.json").find("\"tool\": \"tq70-console "), std::string::npos);
  // Each read went through the monitor as the window's own requests do: to station 0 as
  // the station box says, answered by station 3.
  EXPECT_TRUE(w->MonitorText().contains("发送: \r\n00 03 00 20 00 01 84 11\r\n接收: \r\n03 03 02"))
      << w->MonitorText().toStdString();
  EXPECT_TRUE(w->MonitorText().contains("站地址 3 的模块配置已保存到 " + files.toSave));
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(Transact("Command12")) << "the engine has the port back";
  EXPECT_EQ(Writes(*module), 0);
}

// Under a German system the reason is still the window's Chinese, not "Ist kein Verzeichnis".
TEST_F(ProfileLiveTest, AProfileThatCannotBeSavedIsExplainedInChinese) {
  GermanSystem german;
  ASSERT_TRUE(GermanSystem::Speaks()) << "de_DE.UTF-8 is installed by install-deps.sh";
  Open();
  std::ofstream(dir / "plain") << "x";
  files.toSave = QString::fromStdString(dir / "plain/saved.json");
  w->Profiles().Save();
  ASSERT_EQ(messages.shown.size(), 1U);
  EXPECT_EQ(messages.shown[0].text.toStdString(), ("无法写入文件 " + files.toSave + ": 路径中有一段不是文件夹").toStdString());
}

TEST_F(ProfileLiveTest, ApplyShowsTheDifferencesWritesAfterYesAndThePortFollowsTheNewRate) {
  Open();
  std::ofstream(dir / "fast %2.json") << R"({"format": "tq70-profile", "version": 1,
      "module": {"baud": 19200, "offsets": [0, 0.5, 0, 0, 0, 0, 0, 0], "types": ["J","K","K","K","K","K","K","N"]}})";
  files.toOpen = QString::fromStdString(dir / "fast %2.json");

  messages.answer = false;
  w->Profiles().Apply();
  ASSERT_EQ(messages.asked.size(), 1U) << w->MonitorText().toStdString();
  const QString question = messages.asked[0];
  EXPECT_TRUE(question.contains(files.toOpen + " 写入站地址 3 的模块")) << question.toStdString();
  for (const char* change : {"偏移值 CH2: -0.5 → 0.5", "波特率: 9600 → 19200", "写入后重启模块"})
    EXPECT_TRUE(question.contains(QString::fromUtf8(change))) << question.toStdString();
  EXPECT_FALSE(question.contains("传感器类型")) << "the types already match";
  EXPECT_EQ(Writes(*module), 0) << "No writes nothing";

  messages.answer = true;
  w->Profiles().Apply();
  EXPECT_TRUE(w->MonitorText().contains(texts::kProfileApplied)) << w->MonitorText().toStdString();
  EXPECT_EQ(Writes(*module), 3);  // the offset, the baud rate, the restart
  EXPECT_EQ(w->List("Combt")->currentText(), "19200");
  EXPECT_TRUE(w->oComm()->PortOpen());
  EXPECT_TRUE(w->MonitorText().contains("本窗口的串口已改为 19200 波特率"));
  // The main window's boxes and lists show what the module now holds (the station box
  // says 0: the module on the line).
  EXPECT_EQ(Text("just2"), "0.5");
  EXPECT_EQ(Text("just8"), "0");
  EXPECT_EQ(w->List("Array_type_CH1")->currentText(), "J");
  EXPECT_EQ(w->List("Array_type_CH2")->currentText(), "K");
  EXPECT_EQ(w->List("Array_type_CH8")->currentText(), "N");
  EXPECT_EQ(w->List("bt")->currentText(), "19200");
  EXPECT_EQ(Text("fhGPRSaddr"), "3");
  EXPECT_TRUE(Transact("Command12")) << "the window talks to the module at its new rate";
}

// A copy to the module the station box names leaves the window's boxes and lists showing
// the copied values; a copy to another station leaves them alone.
TEST_F(ProfileLiveTest, ACopyToTheModuleTheStationBoxNamesShowsInTheWindow) {
  module.reset();
  StartModule({"--stations", "1,2,5"});
  Open();
  w->TextBox("Slaveaddr")->setText("1");
  for (int ch = 1; ch <= 8; ++ch) w->TextBox("just" + std::to_string(ch))->setText(ch == 3 ? "-2.5" : "0");
  ASSERT_TRUE(Transact("Command19"));
  w->List("Array_type_CH6")->setCurrentIndex(5);
  ASSERT_TRUE(Transact("Command49"));  // CH6's 设置: "E"

  w->TextBox("Slaveaddr")->setText("2");
  for (int ch = 1; ch <= 8; ++ch) w->TextBox("just" + std::to_string(ch))->setText("0");
  w->List("Array_type_CH6")->setCurrentIndex(0);
  messages.answer = true;
  w->Profiles().CopyConfig(1, {5});
  EXPECT_EQ(Text("just3"), "0") << "station 5 is not the box's";
  w->Profiles().CopyConfig(1, {2});
  ASSERT_TRUE(w->MonitorText().contains("站 2: 已写入并核对")) << w->MonitorText().toStdString();
  EXPECT_EQ(Text("just3"), "-2.5");
  EXPECT_EQ(w->List("Array_type_CH6")->currentText(), "E");
  EXPECT_EQ(Text("fhGPRSaddr"), "2") << "the target keeps its station";
}

TEST_F(ProfileLiveTest, ProfilesThatCannotBeAppliedAreRefusedBeforeAnythingIsSent) {
  files.toOpen = QString::fromStdString(dir / "bad.json");
  w->Profiles().Apply();  // the port is closed
  ASSERT_EQ(messages.shown.size(), 1U);
  EXPECT_EQ(messages.shown[0].text, texts::kPortNotOpen);
  EXPECT_EQ(files.asked, 0);

  Open();
  std::ofstream(dir / "bad.json") << R"({"format": "tq70-profile", "version": 1, "module": {"offsets": [0, 0, 0, 4000, 0, 0, 0, 0], "colour": 1}})";
  w->Profiles().Apply();
  ASSERT_EQ(messages.shown.size(), 2U);
  const QString text = messages.shown[1].text;
  EXPECT_TRUE(text.contains("未发送任何命令")) << text.toStdString();
  EXPECT_TRUE(text.contains("module.offsets[3]: 4000 超出范围")) << text.toStdString();
  EXPECT_TRUE(text.contains("module.colour: 未知的键")) << text.toStdString();

  w->TextBox("Slaveaddr")->setText("300");
  w->Profiles().Save();
  ASSERT_EQ(messages.shown.size(), 3U);
  EXPECT_EQ(messages.shown[2].text, texts::kProfileBadStation);
  EXPECT_TRUE(module->ReceivedFrames().empty());
}

TEST_F(ProfileLiveTest, HostileFilesAndPlansTheLineCannotFollowAreRefusedInChinese) {
  {
    // The module stores 43000, a rate the PC cannot run at; the line stays at 9600 until a restart.
    module::Link link(sio, ticks, module::SleepMs);
    ASSERT_EQ(link.Open(1, {}), 0);
    module::ModuleClient client(link, 0, {1000, 2});
    client.WriteAndVerify(Module1::Req::BaudWrite, 0, {8}, Module1::Req::BaudRead, {8});
  }
  const int writesBefore = Writes(*module);
  Open();
  const std::string head = R"({"format": "tq70-profile", "version": 1, )";
  std::ofstream(dir / "huge.json") << head + R"("module": {"offsets": [0,0,0,0,0,0,0,1e400]}})";
  std::ofstream(dir / "deep.json") << head + R"("module": {"station": )" + std::string(100'000, '[') +
                                          std::string(100'000, ']') + "}}";
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  std::ofstream(dir / "station.json") << head + R"("module": {"station": 2}})";
  const std::pair<const char*, const char*> cases[] = {
      {"huge.json", "不是有效的 JSON: number overflow"},
      {"deep.json", "数组和对象嵌套超过 16 层"},
      {"fifo.json", "不是普通文件"},
      {"station.json", "重启后模块的波特率将为 43000, PC 的串口不支持: 请在配置文件中给出 \"baud\""},
  };
  for (const auto& [file, says] : cases) {
    files.toOpen = QString::fromStdString(dir / file);
    messages.shown.clear();
    w->Profiles().Apply();
    ASSERT_EQ(messages.shown.size(), 1U) << file;
    EXPECT_TRUE(messages.shown[0].text.contains(QString::fromUtf8(says))) << messages.shown[0].text.toStdString();
  }
  EXPECT_TRUE(messages.asked.empty()) << "no question: nothing can be written";
  EXPECT_EQ(Writes(*module), writesBefore);
  EXPECT_TRUE(Transact("Command12")) << "the engine has the port back";
}

TEST_F(ProfileLiveTest, AModuleThatDoesNotAnswerIsNamedAndTheWindowGetsItsPortBack) {
  module.reset();
  StartModule({"--baud", "6"});  // 19200: nothing the window sends at 9600 reads as a request
  Open();
  files.toSave = QString::fromStdString(dir / "never.json");
  w->Profiles().Save();
  ASSERT_EQ(messages.shown.size(), 1U);
  EXPECT_EQ(messages.shown[0].text, "读取模块配置失败: 读取偏移值 CH1-CH8无有效应答 (共 3 次, 每次等待 1000 ms)");
  EXPECT_EQ(files.asked, 0) << "nothing to save";
  EXPECT_FALSE(std::filesystem::exists(dir / "never.json"));
  EXPECT_TRUE(w->isEnabled());
  EXPECT_FALSE(w->Engine().Lent());
  EXPECT_TRUE(w->timerPCComm().IsRunning()) << "the window's port object polls again";
}

}  // namespace
}  // namespace tq70::test
