#pragma once
// The real main window on a recording serial library, manual timers, an in-memory
// settings store and a message recorder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/Commands.h"
#include "console/Platform.h"
#include "console/frmMain.h"
#include "protocol/Module1.h"
#include "protocol/RegisterMap.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"

namespace tq70::test {

class MemorySettings final : public ISettingsStore {
 public:
  std::map<QString, QString> values;  // "Section/Key" -> text
  bool failWrites = false;
  std::optional<QString> Get(const QString& section, const QString& key) const override {
    auto it = values.find(section + "/" + key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool Set(const QString& section, const QString& key, const QString& value) override {
    if (failWrites) return false;
    values[section + "/" + key] = value;
    return true;
  }
};

struct ShownMessage {
  QString title, text;
  QMessageBox::Icon icon;
};

class RecordingMessages final : public IMessageBox {
 public:
  std::vector<ShownMessage> shown;
  std::vector<QString> asked;
  bool answer = false;  // the operator's answer to every question
  void Show(QWidget*, const QString& title, const QString& text, QMessageBox::Icon icon) override {
    shown.push_back({title, text, icon});
  }
  bool Ask(QWidget*, const QString&, const QString& text) override {
    asked.push_back(text);
    return answer;
  }
};

class ConsoleTest : public ::testing::Test {
 protected:
  FakeClock clock;
  RecordingSio sio;
  MemorySettings settings;
  RecordingMessages messages;
  std::unique_ptr<frmMain> w;

  ConsolePlatform Platform() {
    return ConsolePlatform{sio, clock, [this] { return clock.MakeTimer(); }, [] {}, settings, messages};
  }

  // Creates and loads the window with the given ports present.
  void LoadWindow(std::vector<int> ports = {3}) {
    for (int p : ports) sio.present.insert(p);
    w = std::make_unique<frmMain>(Platform());
    w->Load();
  }

  // Loads with one port and opens it at the given rate entry (5 = "9600").
  void LoadAndOpen(int port = 3, int rateIndex = 5) {
    LoadWindow({port});
    w->List("ComboPort")->setCurrentIndex(0);
    w->List("Combt")->setCurrentIndex(rateIndex);
    w->Click("cmdOpenPort");
    ASSERT_TRUE(w->oComm()->PortOpen());
    sio.writes.clear();
  }

  // The bytes arrive, the line falls silent, the settle timer runs out: the reply is parsed.
  void Reply(const ByteArray& bytes, int port = 3) {
    sio.Queue(port, bytes);
    clock.Advance(700);
  }
  void Reply(const std::string& hex, int port = 3) { Reply(Module1::GetByteArrForHexString(hex, " "), port); }
  // A reply with its CRC appended.
  void ReplyFramed(const std::string& hex, int port = 3) { Reply(Module1::MakeFrame(hex), port); }

  // The reply window of the request on the line runs out unanswered: the next may go.
  void NoReply() { clock.Advance(3000); }

  // Puts a request of station 1 on the line whose reply is decoded under `code`: the
  // request of the command that sets the code, else (a code no command sets) a channel-1
  // read. `write` stands for the request of a write (code 0).
  void Await(int code, const std::string& write = "01 06 00 1E 01 2C") {
    if (code == 0) {
      w->Engine().SetRequestCode(code);
      w->Engine().SendHexCommand(QString::fromStdString(write));
    } else {
      Module1::Request read = Module1::RequestOf(1, Module1::Req::TempRead, 1);
      for (const CommandSpec& c : CommandTable()) {
        if (c.requestCode == code) read = Module1::RequestOf(1, c.request, c.channel);
      }
      w->Engine().Send(code, read);
    }
    sio.writes.clear();
  }

  std::string LastSentHex() const {
    return sio.writes.empty() ? std::string() : Module1::GetHEXString(sio.writes.back());
  }
  QString Text(const std::string& box) const { return w->TextBox(box)->text(); }
  int Pos(const std::string& list) const { return w->List(list)->currentIndex(); }
  QString MonitorTail(int lines) const {
    const QStringList all = w->MonitorText().split("\r\n");
    return all.mid(std::max<qsizetype>(0, all.size() - 1 - lines), lines).join("|");
  }
};

}  // namespace tq70::test
