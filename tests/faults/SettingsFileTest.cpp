// Settings files the console cannot make sense of, and one it cannot write.
#include <QDir>
#include <QFile>

#include "tests/faults/FaultFixture.h"

namespace tq70::test {
namespace {

// This number is used both to wire the hand module and to name the port the operator picks.
constexpr int kHandPort = 99;  // no device of its own: only the hand-driven module is there
const QString kHandPortText = QStringLiteral("COM99");
// Counted by the tests: one notice for each open whose save failed.
const QString kNotSaved = QStringLiteral("无法保存串口设置\r\n");

// The seed is fixed and unsigned arithmetic wraps modulo 2^32, so every run gets the same n bytes;
// each byte is the top byte of the 32-bit state.
QByteArray Junk(int n) {
  QByteArray bytes;
  std::uint32_t seed = 3;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes.append(static_cast<char>(seed >> 24));
  }
  return bytes;
}

// Owns the settings store so that it outlives the window, which is loaded over it.
class SettingsFile : public FaultTest {
 protected:
  std::unique_ptr<QtSettingsStore> store;

  // The console starts as the program does: port map and remembered choices from `file`.
  void LoadFrom(const QString& file) {
    store = std::make_unique<QtSettingsStore>(file);
    // The port map comes from the same store the window will use, in the same order as at program
    // start.
    sio.Map() = LoadPortMap(store->Raw());
    WireHandModule(kHandPort);
    LoadWindowWith(*store);
  }

  // Nothing remembered was applied: no port chosen, "300", one stop bit, no parity.
  void ExpectFirstStartChoices() {
    // COM99 has to be offered but not selected.
    EXPECT_GE(w->List("ComboPort")->findText(kHandPortText), 0);
    EXPECT_EQ(w->List("ComboPort")->currentIndex(), -1);
    EXPECT_EQ(w->List("Combt")->currentText(), "300");
    EXPECT_EQ(w->List("StopBit")->currentText(), "1");
    EXPECT_EQ(w->List("Parity")->currentText(), "None");
    EXPECT_TRUE(messages.shown.empty());
  }

  // The operator opens the module's port and reads a channel: the request goes out.
  void OpenAndRead() {
    OpenAt(kHandPortText);
    w->Click("Command8");
    // A channel read request is 8 bytes long; an empty result means nothing was sent.
    EXPECT_EQ(TakeRequest().size(), 8u);
  }

  // The window goes before the store, because the window was loaded over *store.
  void TearDown() override {
    w.reset();
    store.reset();
  }
};

struct Nonsense {
  const char* name;
  QByteArray text;
};

// Lets gtest print the case's name instead of its bytes.
void PrintTo(const Nonsense& n, std::ostream* os) { *os << n.name; }

class NonsenseSettings : public SettingsFile, public ::testing::WithParamInterface<Nonsense> {};

TEST_P(NonsenseSettings, AreIgnoredAndReplacedAtTheNextOpen) {
  const QString file = QString::fromStdString(dir / "tq70.conf");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QFile::WriteOnly));
    f.write(GetParam().text);
  }
  LoadFrom(file);
  ExpectFirstStartChoices();
  // Even a file that maps COM1 to a path that does not exist adds no COM1 entry.
  EXPECT_EQ(w->List("ComboPort")->findText("COM1"), -1);

  OpenAndRead();
  EXPECT_EQ(Count(kNotSaved), 0) << w->MonitorText().toStdString();
  QFile f(file);
  ASSERT_TRUE(f.open(QFile::ReadOnly));
  const QByteArray written = f.readAll();
  // The file keeps the port as its combo index plus one: index 0 is written as ComPort=1.
  const int chosen = w->List("ComboPort")->currentIndex() + 1;
  EXPECT_TRUE(written.contains("ComPort=" + QByteArray::number(chosen))) << written.toStdString();
  // OpenAt chose "9600", which the file stores as 5.
  EXPECT_TRUE(written.contains("Baudrate=5")) << written.toStdString();
}

// The lambda turns each case's name into the test name, e.g. Faults/NonsenseSettings/Words.
INSTANTIATE_TEST_SUITE_P(
    Faults, NonsenseSettings,
    ::testing::Values(Nonsense{"Words", "[Config]\nComPort=abc\nBaudrate=xyz\n"},
                      Nonsense{"OutOfRange", "[Config]\nComPort=-4\nBaudrate=99\n"},
                      Nonsense{"BeyondTheLists", "[Config]\nComPort=50\nBaudrate=12\n"},
                      Nonsense{"TooBig", "[Config]\nComPort=99999999999999999999\nBaudrate=-2147483649\n"},
                      Nonsense{"NotWhole", "[Config]\nComPort=1.5\nBaudrate=2e1\n"},
                      Nonsense{"ListsAndTypes", "[Config]\nComPort=1,2\nBaudrate=@Rect(1 2 3 4)\n"},
                      Nonsense{"BrokenVariant", "[Config]\nComPort=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x3junk)\n"},
                      Nonsense{"PortsNowhere",
                               "[Ports]\nCOM1=/nonexistent\nCOM2=/dev/null\nCOM3=/\nCOM0=/dev/null\nCOMX=/\nCOM1000=/\n"},
                      Nonsense{"Empty", ""}),
    [](const ::testing::TestParamInfo<Nonsense>& p) { return std::string(p.param.name); });

// A file whose bytes are not text would come back from QSettings without them: it is
// left exactly as it was, and the operator hears why the port and rate are not kept.
TEST_F(SettingsFile, AFileThatIsNotTextIsNeverRewritten) {
  const QString file = QString::fromStdString(dir / "tq70.conf");
  // A valid section comes first, then 600 bytes of junk from the fixed seed.
  const QByteArray junk = "[Ports]\nCOM5=/dev/ttyUSB0\n" + Junk(600);
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QFile::WriteOnly));
    f.write(junk);
  }
  LoadFrom(file);
  EXPECT_TRUE(w->MonitorText().contains("不是 UTF-8")) << w->MonitorText().toStdString();
  OpenAndRead();
  // The one open makes one notice.
  EXPECT_EQ(Count(kNotSaved), 1) << w->MonitorText().toStdString();
  QFile f(file);
  ASSERT_TRUE(f.open(QFile::ReadOnly));
  EXPECT_EQ(f.readAll(), junk) << "not one byte changed";
}

// The operator's notes and layout survive the window remembering its port and rate: only
// those two lines change.
TEST_F(SettingsFile, RememberingThePortKeepsEverythingElseOfTheFile) {
  const QString file = QString::fromStdString(dir / "tq70.conf");
  // Comments in both styles, a blank line, a later section and spaces around '=' must all survive
  // byte for byte.
  const QByteArray head = "; ports of the plant\n[Ports]\n# cabinet 3 server\nCOM7=/nonexistent/ttyS7\n\n[Config]\n";
  const QByteArray tail = "; chosen at the last open\n\n[Another]\nkey = kept as typed\n";
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QFile::WriteOnly));
    f.write(head + "Baudrate=2\nComPort=1\n" + tail);
  }
  LoadFrom(file);
  OpenAndRead();
  EXPECT_EQ(Count(kNotSaved), 0) << w->MonitorText().toStdString();
  const QByteArray chosen = QByteArray::number(w->List("ComboPort")->currentIndex() + 1);
  QFile f(file);
  ASSERT_TRUE(f.open(QFile::ReadOnly));
  // Only the two values change (Baudrate 2 becomes 5, ComPort becomes the chosen index plus one),
  // and their order and lines stay where they were.
  EXPECT_EQ(f.readAll().toStdString(), (head + "Baudrate=5\nComPort=" + chosen + "\n" + tail).toStdString());
}

// Two ways to make the settings path impossible to write.
enum class Blocked { ParentIsAFile, DirectoryInItsPlace };

const char* Name(Blocked b) { return b == Blocked::ParentIsAFile ? "ParentIsAFile" : "DirectoryInItsPlace"; }
void PrintTo(Blocked b, std::ostream* os) { *os << Name(b); }

class UnwritableSettings : public SettingsFile, public ::testing::WithParamInterface<Blocked> {};

TEST_P(UnwritableSettings, OpenStillWorksAndTheOperatorIsTold) {
  QString file;
  if (GetParam() == Blocked::ParentIsAFile) {
    const QString parent = QString::fromStdString(dir / "file");
    QFile f(parent);
    ASSERT_TRUE(f.open(QFile::WriteOnly));
    // The path is inside a regular file, so it can never be created.
    file = parent + "/tq70.conf";
  } else {
    file = QString::fromStdString(dir / "tq70.conf");
    // A directory stands at the file's own path.
    ASSERT_TRUE(QDir().mkpath(file));
  }
  LoadFrom(file);
  ExpectFirstStartChoices();

  OpenAndRead();
  EXPECT_EQ(Count(kNotSaved), 1) << w->MonitorText().toStdString();
  EXPECT_TRUE(messages.shown.empty());
  w->Click("cmdClosePort");
  OpenAndRead();
  // Each open tries to save again and says so again, while the port still opens and the request
  // still goes out.
  EXPECT_EQ(Count(kNotSaved), 2);
}

// Named through Name(), as the Nonsense cases are named through theirs.
INSTANTIATE_TEST_SUITE_P(Faults, UnwritableSettings,
                         ::testing::Values(Blocked::ParentIsAFile, Blocked::DirectoryInItsPlace),
                         [](const ::testing::TestParamInfo<Blocked>& p) { return std::string(Name(p.param)); });

}  // namespace
}  // namespace tq70::test
