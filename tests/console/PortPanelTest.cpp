// Window load, the port panel, the remembered port and rate, unload.
#include <cerrno>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QRegularExpression>

#include "serial/DeviceWatcher.h"
#include "serial/OpenErrors.h"
#include "tests/console/ConsoleFixture.h"

namespace tq70::test {
namespace {

// Checks the panel's enabled states. The port list and open button are enabled only while closed,
// and the close button only while open. The rate, stop-bit and parity lists stay enabled either
// way.
void ExpectPanel(frmMain& w, bool open) {
  EXPECT_EQ(w.Control("ComboPort")->isEnabled(), !open);
  EXPECT_EQ(w.Control("cmdOpenPort")->isEnabled(), !open);
  EXPECT_EQ(w.Control("cmdClosePort")->isEnabled(), open);
  for (const char* always : {"Combt", "StopBit", "Parity"}) EXPECT_TRUE(w.Control(always)->isEnabled()) << always;
}

TEST_F(ConsoleTest, FirstStartChoosesNoPortAnd300AndOpenDoesNothing) {
  // With nothing stored, no port is chosen even though COM3 is listed. The rate list shows its
  // first entry, 300.
  LoadWindow({3});
  EXPECT_EQ(Pos("ComboPort"), -1);
  EXPECT_EQ(w->List("Combt")->currentText(), "300");
  EXPECT_EQ(w->List("StopBit")->currentText(), "1");
  EXPECT_EQ(w->List("Parity")->currentText(), "None");
  EXPECT_TRUE(w->Engine().AllowMonitor());
  ExpectPanel(*w, false);
  EXPECT_TRUE(w->Control("Command1")->isHidden());
  EXPECT_TRUE(w->Control("Command1")->isEnabled());

  // Calls made during load are cleared, so the checks below see only what the open click did. With
  // no port chosen it calls nothing in the library, writes no setting and shows no message.
  sio.ClearCalls();
  w->Click("cmdOpenPort");
  EXPECT_TRUE(sio.calls.empty());
  EXPECT_TRUE(settings.values.empty());
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ConsoleTest, LoadProbesEveryPortOnceAndListsThoseThatOpen) {
  LoadWindow({3, 12});
  int probes = 0;
  // Counts calls whose text begins with "sio_probe("; rfind from position 0 is a prefix test. Load
  // must make exactly 100 of them, whether the ports open or not.
  for (const auto& c : sio.calls) probes += c.rfind("sio_probe(", 0) == 0;
  EXPECT_EQ(probes, 100);
  // Only the ports that opened are listed, in numeric order: COM3 stands before COM12, though
  // COM12 would sort first as text.
  ASSERT_EQ(w->List("ComboPort")->count(), 2);
  EXPECT_EQ(w->List("ComboPort")->itemText(0), "COM3");
  EXPECT_EQ(w->List("ComboPort")->itemText(1), "COM12");

  w->List("ComboPort")->setCurrentIndex(1);
  w->List("Combt")->setCurrentIndex(5);
  w->List("StopBit")->setCurrentIndex(1);
  w->List("Parity")->setCurrentIndex(2);
  w->Click("cmdOpenPort");
  EXPECT_TRUE(sio.IsOpen(12));
  EXPECT_EQ(sio.baudCode[12], 12);
  // The mode is a bitwise OR. With the first stop-bit and parity entries it is 3; the second
  // stop-bit entry adds 4, the third parity entry adds 24, and the second adds 8 (see the last
  // test). Here 24 | 3 | 4 gives 31.
  EXPECT_EQ(sio.mode[12], 24 | 3 | 4) << "even parity, eight data bits, two stop bits";
  ExpectPanel(*w, true);
  // Detection is disabled while a port is open and enabled again once it closes.
  EXPECT_FALSE(w->Control("Command1")->isEnabled());

  w->Click("cmdClosePort");
  EXPECT_FALSE(sio.IsOpen(12));
  ExpectPanel(*w, false);
  EXPECT_TRUE(w->Control("Command1")->isEnabled());
}

TEST_F(ConsoleTest, PortAndRateAreRememberedAsPositions) {
  LoadWindow({3, 12});
  w->List("ComboPort")->setCurrentIndex(1);
  w->List("Combt")->setCurrentIndex(5);
  w->Click("cmdOpenPort");
  // Positions are stored, not names. COM12 is entry 1 but is stored as "2", so the port is kept
  // one-based, while rate entry 5 is stored as "5", zero-based.
  EXPECT_EQ(settings.values["Config/ComPort"], "2");
  EXPECT_EQ(settings.values["Config/Baudrate"], "5");
  w.reset();

  LoadWindow({3, 12});
  EXPECT_EQ(w->List("ComboPort")->currentText(), "COM12");
  EXPECT_EQ(w->List("Combt")->currentText(), "9600");
  w.reset();

  // The stored "2" is a position, so a new set of ports lets it pick a different port.
  sio.present = {4, 7, 9};
  LoadWindow({});
  EXPECT_EQ(w->List("ComboPort")->currentText(), "COM7") << "whatever port now stands second";
  w.reset();

  sio.present = {3};
  LoadWindow({});
  EXPECT_EQ(Pos("ComboPort"), -1) << "only one port: the second entry is not there";
}

TEST_F(ConsoleTest, StoredNonsenseIsIgnored) {
  struct Case {
    const char* port;
    const char* rate;
    int wantPort;
    const char* wantRate;
  } cases[] = {{"abc", "x", -1, "300"},  {"-1", "-3", -1, "300"}, {"2.5", "5.0", -1, "300"},
               {"99", "12", -1, "300"}, {"1", "11", 0, "115200"}, {" 2 ", "0", 1, "300"}};
  // Each case gives a stored port and rate, then the expected port position (-1 for none) and rate
  // text. Text, negatives, decimals, port 99 and rate 12 all fall back to no port and 300. " 2 "
  // with blanks still picks entry 1, and rate 11 gives 115200.
  for (const auto& c : cases) {
    settings.values = {{"Config/ComPort", c.port}, {"Config/Baudrate", c.rate}};
    sio.present.clear();
    LoadWindow({3, 12});
    EXPECT_EQ(Pos("ComboPort"), c.wantPort) << c.port;
    EXPECT_EQ(w->List("Combt")->currentText(), c.wantRate) << c.rate;
    // The window is destroyed before the next case loads another.
    w.reset();
  }
}

TEST_F(ConsoleTest, NoPortFoundIsSaidOnce) {
  LoadWindow({});
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "未发现串口!");
  EXPECT_EQ(messages.shown[0].title, "警告");
  EXPECT_EQ(messages.shown[0].icon, QMessageBox::Information);
  EXPECT_EQ(w->List("ComboPort")->count(), 0);
  // A second click with nothing listed adds no message: the warning comes only from load.
  w->Click("cmdOpenPort");
  EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(ConsoleTest, PortsThatCouldNotBeOpenedSayWhyInTheMonitor) {
  // Open errors are set per COM number. The monitor explains the permission and busy cases, the
  // permission one naming the dialout group, while an absent unnamed port stays unmentioned.
  sio.openErrno[1] = EACCES;
  sio.openErrno[2] = EBUSY;
  LoadWindow({3});
  const QString m = w->MonitorText();
  EXPECT_TRUE(m.contains("COM1") && m.contains("dialout")) << m.toStdString();
  EXPECT_TRUE(m.contains("COM2 已被其他程序占用")) << m.toStdString();
  EXPECT_FALSE(m.contains("COM4")) << "a missing port is not news";
}

// A port the settings name is explained whatever keeps it closed; a default device that
// is simply absent is not.
TEST_F(ConsoleTest, NamedPortsAreExplainedWhateverTheReason) {
  // Each port named by the settings fails for a different reason. Even ENOENT, which is not
  // reported for a default device such as COM4, is reported for a named port.
  sio.named = {70, 71, 72};
  sio.openErrno[70] = ENOENT;
  sio.openErrno[71] = ECONNREFUSED;
  sio.openErrno[72] = kErrControllingTerminal;
  LoadWindow({3});
  const QString m = w->MonitorText();
  EXPECT_TRUE(m.contains("COM70 设备不存在")) << m.toStdString();
  EXPECT_TRUE(m.contains("COM71 ")) << m.toStdString();
  EXPECT_TRUE(m.contains("COM72 ")) << m.toStdString();
  EXPECT_FALSE(m.contains("COM4 ")) << m.toStdString();
  // Every monitor line for COM70 to COM72 must hold at least one CJK unified ideograph, so each
  // reason is worded in Chinese rather than given as bare system text.
  for (const QString& line : m.split("\r\n")) {
    if (line.startsWith("COM7")) {
      EXPECT_TRUE(line.contains(QRegularExpression("[\\x{4e00}-\\x{9fff}]"))) << line.toStdString();
    }
  }
}

TEST_F(ConsoleTest, ARawTcpPortSaysItsLineSettingsAreTheServers) {
  sio.kinds[3] = PortKind::RawTcp;
  LoadAndOpen();
  EXPECT_TRUE(w->MonitorText().endsWith("COM3 是 TCP 直通端口: 波特率、校验和停止位由串口服务器决定，本面板的设置不会送到服务器\r\n"))
      << w->MonitorText().toStdString();
}

TEST_F(ConsoleTest, DroppingThePortListDownListsThePortsAgain) {
  LoadWindow({3});
  QComboBox* ports = w->List("ComboPort");
  ports->setCurrentIndex(0);
  sio.present = {3, 5};
  // A left press on the list relists the ports. The popup it opens is hidden again before the
  // checks.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(ports, &press);
  ports->hidePopup();
  ASSERT_EQ(ports->count(), 2);
  EXPECT_EQ(ports->itemText(1), "COM5");
  EXPECT_EQ(ports->currentText(), "COM3") << "the chosen entry stays";

  // With COM3 gone, the list shrinks to COM5 alone. The choice becomes -1 rather than moving on to
  // COM5.
  sio.present = {5};
  QCoreApplication::sendEvent(ports, &press);
  ports->hidePopup();
  ASSERT_EQ(ports->count(), 1);
  EXPECT_EQ(ports->currentIndex(), -1) << "a port that went is no longer chosen";
}

TEST_F(ConsoleTest, AnOpenPortThatVanishesIsSaidAtOnce) {
  // The watcher gets an empty PortMap. The fixture's clock drives the watch: within 300 ms the
  // loss is reported, and 3000 ms more must not report it again.
  DeviceWatcher watcher(PortMap{});
  LoadAndOpen();
  w->WatchDevices(watcher);
  sio.baudOf[3] = -1;  // the library no longer knows the port: its device went
  clock.Advance(300);
  EXPECT_TRUE(w->MonitorText().endsWith("COM3 已断开: 请检查连接，然后关闭并重新打开串口\r\n")) << w->MonitorText().toStdString();
  clock.Advance(3000);
  EXPECT_EQ(w->MonitorText().count("已断开"), 1);
}

TEST_F(ConsoleTest, APortThatWentAwayIsClosedKeepsItsEntryAndOpensAgainOnceBack) {
  const QString lost = QStringLiteral("COM3 已断开: 请检查连接，然后关闭并重新打开串口\r\n");
  // Found by the device watch, or by a command whose frame went nowhere.
  for (const bool bySending : {false, true}) {
    SCOPED_TRACE(bySending ? "found by a send" : "found by the watch");
    // Both rounds share the fixture, so the lost rate and forced failures from the previous round
    // are cleared first.
    sio.baudOf.clear();
    sio.forced.clear();
    DeviceWatcher watcher(PortMap{});
    LoadAndOpen();
    w->WatchDevices(watcher);
    sio.baudOf[3] = -1;  // the library no longer knows the port: its device went
    if (bySending) {
      // With sio_write forced to -1, the Command8 request cannot go out, which is the second way a
      // lost port is found.
      sio.forced["sio_write"] = -1;
      w->Click("Command8");
    }
    clock.Advance(300);
    EXPECT_FALSE(w->oComm()->PortOpen());
    EXPECT_FALSE(sio.IsOpen(3));
    ExpectPanel(*w, false);
    EXPECT_TRUE(w->Control("Command1")->isEnabled());
    // The entry keeps COM3 chosen, so the operator can reopen it without choosing again.
    EXPECT_EQ(w->List("ComboPort")->currentText(), "COM3");
    EXPECT_TRUE(w->MonitorText().endsWith(lost)) << w->MonitorText().toStdString();

    // Listed again while it is gone, and once it is back: chosen again.
    QComboBox* ports = w->List("ComboPort");
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // COM3 is taken out of and put back into the present set, with a relist after each. The choice
    // falls to -1 while it is absent and returns to COM3 once it is back.
    sio.present.erase(3);
    QCoreApplication::sendEvent(ports, &press);
    ports->hidePopup();
    EXPECT_EQ(ports->currentIndex(), -1);
    sio.present.insert(3);
    QCoreApplication::sendEvent(ports, &press);
    ports->hidePopup();
    EXPECT_EQ(ports->currentText(), "COM3");

    // Once the faults are cleared the reopen succeeds, and the single loss message shows that
    // reopening does not report the loss again.
    sio.baudOf.clear();
    sio.forced.clear();
    w->Click("cmdOpenPort");
    EXPECT_TRUE(w->oComm()->PortOpen());
    ExpectPanel(*w, true);
    EXPECT_EQ(w->MonitorText().count("已断开"), 1);
  }
}

TEST_F(ConsoleTest, AnOpenThatFailsLeavesThePanelClosedButStillRemembers) {
  LoadWindow({3});
  w->List("ComboPort")->setCurrentIndex(0);
  w->List("Combt")->setCurrentIndex(8);  // 43000: no such line rate
  w->Click("cmdOpenPort");
  EXPECT_FALSE(w->oComm()->PortOpen());
  ExpectPanel(*w, false);
  // The rate position is saved even though the open failed. The failure is shown in the monitor,
  // naming the rate, and not in a message box.
  EXPECT_EQ(settings.values["Config/Baudrate"], "8");
  EXPECT_FALSE(w->Control("Command1")->isEnabled());
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(w->MonitorText().contains("43000")) << w->MonitorText().toStdString();
}

TEST_F(ConsoleTest, SettingsThatCannotBeWrittenAreReportedAndThePortStillOpens) {
  // Every settings write fails, yet the open goes ahead and the monitor reports that the settings
  // could not be saved.
  settings.failWrites = true;
  LoadAndOpen();
  EXPECT_TRUE(w->MonitorText().contains("无法保存串口设置"));
}

TEST_F(ConsoleTest, UnloadClosesTheOpenPortAndStopsThePoll) {
  LoadAndOpen();
  // The poll timer runs while the port is open. Unload must both stop it and close the library's
  // port.
  EXPECT_TRUE(w->timerPCComm().IsRunning());
  w->Unload();
  EXPECT_FALSE(sio.IsOpen(3));
  EXPECT_FALSE(w->timerPCComm().IsRunning());
}

TEST_F(ConsoleTest, LineSettingsChangedWhileOpenWaitForTheNextOpen) {
  LoadAndOpen(3, 5);
  // Changing the rate and parity while open leaves the library at code 12 and mode 3. Only closing
  // and reopening applies them: rate entry 6 gives code 13, and parity entry 1 gives 8 | 3 = 11.
  w->List("Combt")->setCurrentIndex(6);
  w->List("Parity")->setCurrentIndex(1);
  EXPECT_EQ(sio.baudCode[3], 12);
  EXPECT_EQ(sio.mode[3], 3);
  w->Click("cmdClosePort");
  w->Click("cmdOpenPort");
  EXPECT_EQ(sio.baudCode[3], 13);
  EXPECT_EQ(sio.mode[3], 8 | 3);
}

}  // namespace
}  // namespace tq70::test
