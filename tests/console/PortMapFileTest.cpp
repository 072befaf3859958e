// tq70ctl reads the console's COM map without Qt: whatever the console's QSettings writes
// or reads in the [Ports] group, the plain reader must see the same map and list the same
// rejected entries.
#include <gtest/gtest.h>

#include <QSettings>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "settings/PortMapFile.h"
#include "settings/PortSettings.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

// QSettings takes the folder of the user's files once per process: set it before any use.
TempDir& ConfigHome() {
  // A function-local static, so the folder exists before kConfigHomeSet's initializer asks for its
  // path, and it stays until the process ends, after every QSettings here has used it.
  static TempDir dir;
  return dir;
}
// This runs during static initialization, before any test body builds a QSettings. The last
// argument 1 overwrites any XDG_CONFIG_HOME already set, so this process's QSettings files land in
// the temporary folder. A failed setenv leaves false, which the first test asserts.
const bool kConfigHomeSet = [] { return ::setenv("XDG_CONFIG_HOME", ConfigHome().Path().c_str(), 1) == 0; }();

// Holds what one reader made of the [Ports] group: the COM number to path overrides and the
// rejected entries as text. Both readers fill the same shape, so their results compare with plain
// equality.
struct Seen {
  std::map<int, std::string> map;
  std::vector<std::string> rejected;
};

// Runs the console's QSettings loader. The rejected QStrings are converted in the order they
// arrive, because ExpectSame compares the lists element by element.
Seen ByTheConsole(QSettings& settings) {
  QStringList rejected;
  const PortMap map = LoadPortMap(settings, &rejected);
  Seen seen{map.Overrides(), {}};
  for (const QString& r : rejected) seen.rejected.push_back(r.toStdString());
  return seen;
}

// Runs the Qt-free loader over the files in the order given, filling the rejected list directly as
// std::string.
Seen ByThePlainReader(const std::vector<std::string>& files) {
  Seen seen;
  seen.map = LoadPortMapFile(files, &seen.rejected).Overrides();
  return seen;
}

void ExpectSame(const Seen& console, const Seen& plain) {
  EXPECT_EQ(plain.map, console.map);
  EXPECT_EQ(plain.rejected, console.rejected);
}

TEST(PortMapFile, ReadsWhatTheConsoleWritesInItsOwnFiles) {
  ASSERT_TRUE(kConfigHomeSet);
  // The valid keys carry awkward values: non-ASCII, commas, semicolons, blanks at both ends, a
  // leading @, backslashes, quotes and tabs. The rest are entries both readers must turn down: an
  // empty value, a name that is not COMn, a non-ASCII name and COM101.
  const std::map<std::string, std::string> written = {
      {"COM3", "/dev/serial/by-id/usb-Prolific_Überträger_温度-if00"},
      {"COM4", "/tmp/ports with blanks/tty, A;b=c"},
      {"COM6", "  /tmp/leading and trailing  "},
      {"COM8", "rfc2217://10.0.0.3:4001"},
      {"COM9", "@/tmp/at"},
      {"COM10", "/tmp/back\\slash\t\"quoted\""},
      {"COM11", "/tmp/tab ends it\t"},
      {"COM5", ""},
      {"Printer 2", "/dev/lp0"},
      {"Ölpumpe", "/dev/ttyS4"},
      {"COM101", "/dev/ttyS5"},
  };
  {
    QSettings console(kSettingsName, kSettingsName);  // as the console stores its settings
    // QSettings does the escaping on write, so the plain reader is checked against the encoding
    // QSettings really produces.
    for (const auto& [key, value] : written) console.setValue("Ports/" + QString::fromStdString(key), QString::fromStdString(value));
    QSettings org(kSettingsName);  // the organisation's file beside the console's folder
    // COM3 is in both files with different paths, so the expected value shows which file takes
    // precedence. COM20 is only in the organisation's file and must still be picked up.
    org.setValue("Ports/COM3", "/dev/ttyS1");
    org.setValue("Ports/COM20", "/dev/ttyS2");
  }
  // The closing brace above destroyed both QSettings objects, which writes their files before the
  // plain reader opens them.
  const Seen plain = ByThePlainReader(SettingsFiles());
  EXPECT_EQ(plain.map.at(3), written.at("COM3")) << "the console's own file wins";
  EXPECT_EQ(plain.map.at(4), written.at("COM4"));
  EXPECT_EQ(plain.map.at(6), written.at("COM6"));
  EXPECT_EQ(plain.map.at(9), written.at("COM9"));
  EXPECT_EQ(plain.map.at(10), written.at("COM10"));
  EXPECT_EQ(plain.map.at(11), written.at("COM11")) << "an escaped blank at the end is kept";
  EXPECT_EQ(plain.map.at(20), "/dev/ttyS2");
  // The expected order is the byte order of the keys: COM101 sorts before COM5, and the UTF-8 key
  // Ölpumpe comes last.
  EXPECT_EQ(plain.rejected, (std::vector<std::string>{"COM101=/dev/ttyS5", "COM5=", "Printer 2=/dev/lp0", "Ölpumpe=/dev/ttyS4"}));
  // A fresh QSettings reads the files back, so the console's side parses the same stored bytes as
  // the plain reader.
  QSettings console(kSettingsName, kSettingsName);
  ExpectSame(ByTheConsole(console), plain);
}

// Files a technician wrote by hand: both readers agree on each.
class HandWrittenFile : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(HandWrittenFile, ReadsAsTheConsoleReadsIt) {
  TempDir dir;
  const std::string file = dir / "tq70-console.conf";
  // Binary mode writes the bytes exactly as given, CR LF pairs and the leading byte-order mark
  // included.
  std::ofstream(file, std::ios::binary) << GetParam().second;
  // The file is opened by its own path in INI format, so this test does not depend on the
  // configuration folder set above.
  QSettings console(QString::fromStdString(file), QSettings::IniFormat);
  const Seen plain = ByThePlainReader({file});
  // If both readers ignored a case entirely, ExpectSame would pass on two empty results; this
  // catches that.
  EXPECT_FALSE(plain.map.empty() && plain.rejected.empty()) << "the case reads something";
  ExpectSame(ByTheConsole(console), plain);
}

// Each pair is the case name and the file's bytes. The cases cover INI syntax where a hand-written
// reader and QSettings could part ways: comment markers, CR LF with blanks, quotes and escapes,
// comma lists and @-typed values, percent-escaped keys, a repeated section, keys that only look
// like [Ports] entries, escaped quotes earlier in the file, and an unclosed section header or
// quote.
INSTANTIATE_TEST_SUITE_P(
    PortMapFile, HandWrittenFile,
    ::testing::Values(
        std::pair{"Comments", "; plant\n[Ports]\n# cabinet 3\n#COM2=/dev/x\nCOM7=/dev/ttyS7 ; the old one\n"},
        std::pair{"CrLfBomAndBlanks", "\xEF\xBB\xBF[Ports]\r\n  COM7 =  /dev/ttyS7  \r\n\r\ncom8\t=\t/dev/ttyS8\r\n"},
        std::pair{"QuotedAndEscaped", "[Ports]\nCOM1=\"/tmp/a b, c\"\nCOM2=/tmp/\\x4e\\101\\n\nCOM3=/tmp/a\\\n/b\n"},
        std::pair{"ListsAndTyped", "[Ports]\nCOM1=/tmp/a,/tmp/b\nCOM2=@@x\nCOM3=@ByteArray(/tmp/c)\nCOM4=@Invalid()\n"},
        std::pair{"EscapedKeys", "[Ports]\nCOM%31=/tmp/a\n%U0043OM2=/tmp/b\nCOM%=/tmp/c\n"},
        std::pair{"LastOfTwiceWins", "[Ports]\nCOM1=/tmp/a\n[Config]\nX=1\n[Ports]\nCOM1=/tmp/b\n"},
        std::pair{"GroupsElsewhere", "[General]\nPorts\\COM1=/tmp/a\n[Ports]\nSub\\COM2=/tmp/b\n[ports]\nCOM3=/c\n"
                                     "[%General]\nCOM4=/d\n[Ports]\nCOM5=/tmp/e\n"},
        std::pair{"AfterEscapedNotes", "[Record]\nNote=\"a;b, \\\"c\\\"\"\nOperator=C:\\\\records\\\\\n[Ports]\nCOM1=/tmp/a\n"},
        std::pair{"UnclosedSection", "[Ports\nCOM1=/tmp/a\n[Ports]\nCOM2=\"/tmp/b\nCOM3=/tmp/c\"\n"}),
    [](const auto& c) { return std::string(c.param.first); });

}  // namespace
}  // namespace tq70::test
