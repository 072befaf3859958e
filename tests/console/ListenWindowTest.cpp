// The 线路监听 window on the recording serial library and the manual clock: what it hears,
// the main window's sending controls while it listens, and no byte written on any path
// (start, stop, a port that fails, the port closed, the window closed, a click that would
// send); the captures of what it heard and of the window's own frames.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "console/Texts.h"
#include "console/listen/ListenTexts.h"
#include "console/listen/ListenWindow.h"
#include "module/listen/CaptureLog.h"
#include "protocol/Module1.h"
#include "tests/console/ChosenFiles.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

ByteArray Frame(const std::string& hex) { return Module1::MakeFrame(hex); }

// The packet blocks of a pcapng file: their flags words (direction, CRC error).
std::vector<std::uint32_t> PacketFlags(const std::string& bytes) {
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24);
  };
  std::vector<std::uint32_t> flags;
  for (std::size_t at = 0; at + 12 <= bytes.size();) {
    const std::uint32_t type = le32(at), length = le32(at + 4);
    if (length < 12) break;
    if (type == 6) {
      const std::uint32_t captured = le32(at + 20);
      flags.push_back(le32(at + 28 + ((captured + 3) / 4) * 4 + 4));
    }
    at += length;
  }
  return flags;
}

class ListenWindowTest : public ConsoleTest {
 protected:
  ListenWindow& OpenListening() {
    LoadAndOpen();
    w->OpenListen();
    ListenWindow& l = *w->Listen();
    l.Start();
    EXPECT_TRUE(l.Listening());
    return l;
  }
  // The line carries bytes; the window reads them at its next polls.
  void Hear(const ByteArray& bytes, int ms = 40) {
    sio.Queue(3, bytes);
    clock.Advance(static_cast<std::uint64_t>(ms));
  }
};

TEST_F(ListenWindowTest, HearsTheLineInTheModulesTermsAndTurnsTheSendingControlsOff) {
  ListenWindow& l = OpenListening();
  EXPECT_FALSE(w->Button("Command8")->isEnabled());
  EXPECT_EQ(w->Button("Command8")->toolTip(), texts::kNotWhileListening);
  EXPECT_FALSE(w->Button("Command1")->isEnabled());  // the detection sends too
  Hear(Frame("01 03 00 28 00 02"));
  Hear(Frame("01 03 04 00 FD F8 00"));
  Hear(Frame("01 06 01 F6 00 05"));
  Hear(Frame("01 06 01 F6 00 05"));
  Hear(Frame("07 03 00 1E 00 01"), 1500);  // nobody answers
  ByteArray broken = Frame("07 03 02 00 07");
  broken[3] ^= 0x40;
  Hear(broken, 100);
  l.Refresh();

  const QString frames = l.FramesText();
  EXPECT_TRUE(frames.contains(QStringLiteral("站 1 请求 01 03 00 28 00 02"))) << frames.toStdString();
  EXPECT_TRUE(frames.contains(QStringLiteral("站 1 读 40-41: CH1 温度 25.3, CH2 温度 错误, 应答 40 ms"))) << frames.toStdString();
  EXPECT_TRUE(frames.contains(QStringLiteral("站 1 写 502: CH3 偏移 → 0.5, 应答"))) << frames.toStdString();
  EXPECT_TRUE(frames.contains(QStringLiteral("站 7 读 30: 超时"))) << frames.toStdString();
  EXPECT_TRUE(frames.contains(QStringLiteral("站 7 CRC 错误"))) << frames.toStdString();
  ASSERT_EQ(l.Table()->rowCount(), 2);
  EXPECT_EQ(l.Table()->item(0, 0)->text(), "1");
  EXPECT_TRUE(l.Table()->item(0, 1)->text().startsWith(QStringLiteral("CH1 温度 25.3, CH2 温度 错误"))) << l.Table()->item(0, 1)->text().toStdString();
  EXPECT_TRUE(l.Table()->item(0, 1)->text().contains(QStringLiteral("CH3 偏移 0.5")));
  EXPECT_EQ(l.Table()->item(0, 3)->text(), QStringLiteral("40 / 40"));
  EXPECT_EQ(l.Table()->item(1, 4)->text(), "1");  // a time-out
  EXPECT_EQ(l.Table()->item(1, 5)->text(), "1");  // a CRC error
  EXPECT_TRUE(l.Status().startsWith(QStringLiteral("监听中 9600 8N1: 6 帧, CRC 错误 1"))) << l.Status().toStdString();

  l.Stop();
  EXPECT_TRUE(w->Button("Command8")->isEnabled());
  EXPECT_TRUE(w->Button("Command8")->toolTip().isEmpty());
  EXPECT_TRUE(sio.writes.empty());
  w->Click("Command8");  // the port is the window's again
  EXPECT_NE(LastSentHex().find("03 00 28 00 01"), std::string::npos) << LastSentHex();
}

TEST_F(ListenWindowTest, WritesNothingOnAnyPath) {
  {  // the port not open: said, and nothing starts
    LoadWindow({3});
    w->OpenListen();
    w->Listen()->Start();
    EXPECT_FALSE(w->Listen()->Listening());
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().text, texts::kPortNotOpen);
  }
  enum class End { Stopped, ClickThatSends, PortFails, PortClosed, WindowClosed, MainWindowClosed };
  const std::vector<std::pair<End, const char*>> paths = {
      {End::Stopped, "stopped"},
      {End::ClickThatSends, "a click that would send"},
      {End::PortFails, "the port fails"},
      {End::PortClosed, "the port closed in the main window"},
      {End::WindowClosed, "the window closed"},
      {End::MainWindowClosed, "the main window closed"},
  };
  for (const auto& [end, name] : paths) {
    w.reset();
    ListenWindow& l = OpenListening();
    sio.calls.clear();
    Hear(Frame("01 03 00 28 00 01"));
    // Listening touches neither the data nor the modem lines (the port object sets its
    // own again once it has the port back).
    for (const std::string& call : sio.calls) {
      EXPECT_EQ(call.rfind("sio_RTS", 0), std::string::npos) << name;
      EXPECT_EQ(call.rfind("sio_DTR", 0), std::string::npos) << name;
    }
    switch (end) {
      case End::Stopped: l.Stop(); break;
      case End::ClickThatSends:
        w->Click("Command8");
        w->Click("Command1");
        EXPECT_EQ(messages.shown.back().text, texts::kNotWhileListening);
        w->Engine().Send(0, Module1::Request{1, 0x03, 0x0028, 1, {}});  // a tools window's request: not sent either
        l.Stop();
        break;
      case End::PortFails:
        sio.sio_close(3);
        clock.Advance(50);
        break;
      case End::PortClosed: w->Click("cmdClosePort"); break;
      case End::WindowClosed: l.close(); break;
      case End::MainWindowClosed: w->Unload(); break;
    }
    EXPECT_FALSE(w->Listen()->Listening()) << name;
    EXPECT_TRUE(sio.writes.empty()) << name;
    for (const std::string& call : sio.calls) EXPECT_EQ(call.rfind("sio_write", 0), std::string::npos) << name;
  }
}

TEST_F(ListenWindowTest, SavesWhatItHeardAndTheMonitorSavesTheWindowsOwnFrames) {
  TempDir dir;
  ChosenFiles files;
  ListenWindow& l = OpenListening();
  w->SetCaptureFileChooser(&files);
  Hear(Frame("01 03 00 28 00 01"));
  Hear(Frame("01 03 02 00 FD"));
  files.toSave = QString::fromStdString(dir / "heard.pcapng");
  l.SaveHeard();
  EXPECT_TRUE(l.Capture().Saving());
  ByteArray broken = Frame("01 03 00 28 00 01");
  broken[2] ^= 1;
  Hear(broken, 1000);  // after the save: it follows in the file, marked
  l.Stop();
  EXPECT_FALSE(l.Capture().Saving());
  EXPECT_EQ(PacketFlags(Slurp(dir / "heard.pcapng")), (std::vector<std::uint32_t>{0, 0, 1U << 24}));

  // The monitor's own capture: a request sent and its reply, outbound and inbound.
  w->Click("Command8");
  ReplyFramed("01 03 02 00 FD");
  files.toSave = QString::fromStdString(dir / "own.pcapng");
  w->SaveOwnCapture();
  EXPECT_TRUE(w->MonitorText().contains(QStringLiteral("抓包保存到")));
  w->SaveOwnCapture();  // stops it
  EXPECT_EQ(PacketFlags(Slurp(dir / "own.pcapng")), (std::vector<std::uint32_t>{2, 1}));
}

TEST_F(ListenWindowTest, IdentifyFindsSettingsAtWhichFramesPass) {
  ListenWindow& l = OpenListening();
  l.Identify();
  EXPECT_TRUE(l.Status().startsWith(QStringLiteral("自动识别: 正在试 9600 8E1 (1/"))) << l.Status().toStdString();
  for (int i = 0; i < 5 && l.Status().startsWith(QStringLiteral("自动识别: 正在试")); ++i) {
    Hear(Frame("02 03 00 28 00 01"));
    Hear(Frame("02 03 02 00 FA"));
  }
  EXPECT_TRUE(l.FramesText().contains(QStringLiteral("自动识别: 线路为 9600 8E1"))) << l.FramesText().toStdString();
  EXPECT_EQ(l.ParityList()->currentText(), "EVEN");
  EXPECT_TRUE(l.Listening());
  EXPECT_TRUE(sio.writes.empty());
}

}  // namespace
}  // namespace tq70::test
