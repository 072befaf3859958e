// The [Ports] section of the settings file as the program reads it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "console/QtPlatform.h"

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

}  // namespace
}  // namespace tq70::test
