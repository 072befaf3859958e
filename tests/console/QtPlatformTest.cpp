// The [Ports] section of the settings file as the program reads it, and the remembered
// port and rate as the program writes them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "console/QtPlatform.h"
#include "settings/IniFileEdit.h"
#include "settings/PortMapFile.h"

namespace tq70::test {
namespace {

TEST(PortSettings, GoodEntriesMapTheirPortsAndBadOnesAreListed) {
  QTemporaryDir dir;
  const QString file = dir.filePath("tq70.conf");
  {
    QSettings s(file, QSettings::IniFormat);
    s.setValue("Ports/COM7", "/tmp/ttyA");
    s.setValue("Ports/com70", "/tmp/ttyB");
    s.setValue("Ports/COM0", "/tmp/ttyC");
    s.setValue("Ports/COM101", "/tmp/ttyD");
    s.setValue("Ports/Printer", "/tmp/ttyE");
    s.setValue("Ports/COM5", "");
  }
  QSettings settings(file, QSettings::IniFormat);
  QStringList rejected;
  const PortMap map = LoadPortMap(settings, &rejected);
  EXPECT_EQ(map.PathFor(7), "/tmp/ttyA");
  EXPECT_EQ(map.PathFor(70), "/tmp/ttyB");
  EXPECT_EQ(map.PathFor(5), PortMap::DefaultPath(5)) << "an empty entry leaves the default";
  rejected.sort();
  EXPECT_EQ(rejected, (QStringList{"COM0=/tmp/ttyC", "COM101=/tmp/ttyD", "COM5=", "Printer=/tmp/ttyE"}));
}

// The window remembers its port and rate as [Config] ComPort and Baudrate; every other byte
// of the file is the operator's.
struct RememberedChoice {
  const char* name;
  QByteArray before;
  QByteArray after;
};

void PrintTo(const RememberedChoice& c, std::ostream* os) { *os << c.name; }

class RememberedChoices : public ::testing::TestWithParam<RememberedChoice> {};

TEST_P(RememberedChoices, ChangeOnlyTheirOwnLines) {
  QTemporaryDir dir;
  const QString file = dir.filePath("tq70.conf");
  if (!GetParam().before.isNull()) {
    QFile f(file);
    ASSERT_TRUE(f.open(QFile::WriteOnly));
    f.write(GetParam().before);
  }
  QtSettingsStore store(file);
  ASSERT_TRUE(store.Set("Config", "ComPort", "4"));
  ASSERT_TRUE(store.Set("Config", "Baudrate", "5"));
  QFile f(file);
  ASSERT_TRUE(f.open(QFile::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), GetParam().after.toStdString());
  EXPECT_EQ(store.Get("Config", "ComPort"), "4");
  EXPECT_EQ(store.Get("Config", "Baudrate"), "5");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"tq70.conf"}) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFile, RememberedChoices,
    ::testing::Values(
        RememberedChoice{"CommentsAndSectionsStay",
                         "; ports of the plant\n[Ports]\n# cabinet 3 server\nCOM7=rfc2217://10.0.0.3:4001\n\n"
                         "[Config]\nBaudrate = 2 \n; last used\nComPort=1\n\n[Zeta]\nA=1\n",
                         "; ports of the plant\n[Ports]\n# cabinet 3 server\nCOM7=rfc2217://10.0.0.3:4001\n\n"
                         "[Config]\nBaudrate = 5\n; last used\nComPort=4\n\n[Zeta]\nA=1\n"},
        RememberedChoice{"KeysAddedToTheirSection", "[Config]\nOther=x\n\n[Ports]\nCOM1=/dev/ttyS9\n",
                         "[Config]\nOther=x\nComPort=4\nBaudrate=5\n\n[Ports]\nCOM1=/dev/ttyS9\n"},
        RememberedChoice{"SectionAddedAtTheEnd", "[Ports]\r\nCOM1=/dev/ttyS9",
                         "[Ports]\r\nCOM1=/dev/ttyS9\r\n\r\n[Config]\r\nComPort=4\r\nBaudrate=5\r\n"},
        RememberedChoice{"ContinuedValueReplacedWhole", "[Config]\r\nComPort=1\\\r\n2\\\r\n3\r\n# kept\r\n",
                         "[Config]\r\nComPort=4\r\n# kept\r\nBaudrate=5\r\n"},
        RememberedChoice{"EscapedBackslashEndsTheValue", "[Config]\nComPort=C:\\\\\n; note\nBaudrate=1",
                         "[Config]\nComPort=4\n; note\nBaudrate=5"},
        RememberedChoice{"SameNameElsewhereUntouched", "[Ports]\nComPort=7\n[Config]\n",
                         "[Ports]\nComPort=7\n[Config]\nComPort=4\nBaudrate=5\n"},
        RememberedChoice{"NoFileYet", QByteArray(), "[Config]\nComPort=4\nBaudrate=5\n"},
        // A line the last one would swallow (an open quote, an escaped line end) is not
        // where a new key goes.
        RememberedChoice{"NotSwallowedByAnOpenQuote", "[Config]\nOther=\"never closed\n",
                         "[Config]\nBaudrate=5\nComPort=4\nOther=\"never closed\n"},
        RememberedChoice{"NotSwallowedByAContinuation", "[Config]\nOther=x\\\n",
                         "[Config]\nOther=x\\\n\nComPort=4\nBaudrate=5\n"}),
    [](const ::testing::TestParamInfo<RememberedChoice>& p) { return std::string(p.param.name); });


// A name or note holds whatever the operator typed: each reads back exactly, by the
// console's QSettings and by tq70ctl's plain reader, and nothing after it in the file
// changes meaning (the [Ports] map, the remembered port).
TEST(SettingsFile, ValuesReadBackAsTypedAndLeaveTheRestOfTheFileAlone) {
  const QString typed[] = {
      "他说\"好\"",  "\"",          "a,b",        "a;b ; c",   "C:\\records\\", "\\",       " both ends ",
      "@at",        "@Invalid()",  "=x",         "tab\there", "two\nlines\r\n", "\x01" "a", "😀 温度",
      "[Ports]",    "# not a comment", "",
  };
  QTemporaryDir dir;
  const QString file = dir.filePath("tq70.conf");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QFile::WriteOnly));
    f.write("[Config]\nComPort=1\n\n[Record]\nOperator=Li\n\n[Ports]\nCOM7=/dev/ttyS7\n");
  }
  for (const QString& value : typed) {
    SCOPED_TRACE(value.toStdString());
    QtSettingsStore store(file);
    ASSERT_TRUE(store.Set("Record", "Note", value));
    ASSERT_TRUE(store.Set("Record", "Operator", value + "!"));
    QSettings console(file, QSettings::IniFormat);
    EXPECT_EQ(console.value("Record/Note").toString(), value);
    EXPECT_EQ(console.value("Record/Operator").toString(), value + "!");
    EXPECT_EQ(console.value("Config/ComPort").toString(), "1");
    EXPECT_EQ(LoadPortMap(console).PathFor(7), "/dev/ttyS7");
    EXPECT_EQ(LoadPortMapFile({file.toStdString()}).PathFor(7), "/dev/ttyS7") << "tq70ctl's reader";
    EXPECT_EQ(console.allKeys().size(), 4);
  }
}

// A character cut at the end of the file makes it no text: the store leaves it alone.
TEST(SettingsFile, AFileWhoseLastCharacterIsCutIsNotText) {
  const QByteArray whole = "[Record]\nNote=温";
  EXPECT_TRUE(IsUtf8Text(whole));
  EXPECT_FALSE(IsUtf8Text(whole.chopped(1)));
  EXPECT_FALSE(IsUtf8Text(whole.chopped(2)));
  QTemporaryDir dir;
  const QString file = dir.filePath("tq70.conf");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QFile::WriteOnly));
    f.write(whole.chopped(1));
  }
  QtSettingsStore store(file);
  EXPECT_FALSE(store.Problem().isEmpty());
  EXPECT_FALSE(store.Set("Config", "ComPort", "4"));
  QFile f(file);
  ASSERT_TRUE(f.open(QFile::ReadOnly));
  EXPECT_EQ(f.readAll(), whole.chopped(1));
}

}  // namespace
}  // namespace tq70::test
