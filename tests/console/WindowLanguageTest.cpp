// The window speaks Chinese whatever the system's language: file errors in its own words,
// never the C library's localized text, and Qt's standard buttons as 是/否.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <fstream>

#include "console/ProfileJobs.h"
#include "console/QtPlatform.h"
#include "core/SystemErrors.h"
#include "tests/console/ChosenFiles.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/console/GermanSystem.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

// No Latin letter: no system text slipped in.
bool AllChinese(const QString& why) {
  for (const QChar c : why) {
    if (c.isLetter() && c.unicode() < 0x80) return false;
  }
  return !why.isEmpty();
}

struct FileCase {
  const char* name;
  const char* path;  // under the temporary folder, which holds a file "plain"
  const char* why;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ChineseFileErrors : public ConsoleTest, public ::testing::WithParamInterface<FileCase> {
 protected:
  TempDir dir;
  ChosenFiles files;
  std::unique_ptr<GermanSystem> german;

  void SetUp() override {
    std::ofstream(dir / "plain") << "x";
    german = std::make_unique<GermanSystem>();
    ASSERT_TRUE(GermanSystem::Speaks()) << "de_DE.UTF-8 is installed by install-deps.sh";
  }
  void TearDown() override { german.reset(); }
  QString Path() const { return QString::fromStdString(dir / GetParam().path); }
};

TEST_P(ChineseFileErrors, AProfileThatCannotBeReadIsExplainedInChinese) {
  LoadAndOpen();
  w->TextBox("Slaveaddr")->setText("1");
  w->Profiles().SetFileChooser(&files);
  files.toOpen = Path();
  w->Profiles().Apply();
  ASSERT_EQ(messages.shown.size(), 1u);
  const QString text = messages.shown[0].text;
  const QString head = "无法读取文件 " + Path() + ": ";
  ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
  EXPECT_EQ(text.mid(head.size()).toStdString(), GetParam().why);
  EXPECT_TRUE(sio.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, ChineseFileErrors,
    ::testing::Values(FileCase{"Missing", "gone/x.json", "文件或文件夹不存在"},
                      FileCase{"ThroughAFile", "plain/x.json", "路径中有一段不是文件夹"}),
    [](const ::testing::TestParamInfo<FileCase>& p) { return std::string(p.param.name); });

// Every errno value the Chinese table does not name still comes without a system text.
TEST(SystemErrorWords, ChineseHasNoSystemTextAndEnglishIgnoresTheLocale) {
  GermanSystem german;
  ASSERT_TRUE(GermanSystem::Speaks());
  for (int err = 1; err < 134; ++err) {
    EXPECT_TRUE(AllChinese(QString::fromStdString(SystemErrorText(err, Language::Chinese)))) << err;
  }
  EXPECT_EQ(SystemErrorText(ENOTDIR, Language::English), "a part of the path is not a folder");
  EXPECT_EQ(SystemErrorText(ENOTSOCK, Language::English), "Socket operation on non-socket");
}

// Qt's own texts come in Chinese: a question's buttons read 是 and 否.
TEST(QtChinese, AQuestionsButtonsReadYesAndNoInChinese) {
  QTranslator* chinese = InstallQtChinese(*QCoreApplication::instance());
  ASSERT_NE(chinese, nullptr) << "qtbase_zh_CN.qm is installed by install-deps.sh (qt6-translations-l10n)";
  QStringList buttons;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    poll.stop();
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    box->button(QMessageBox::No)->click();
  });
  poll.start(10);
  QtMessageBox messages;
  EXPECT_FALSE(messages.Ask(nullptr, "TQ70", "?"));
  QCoreApplication::removeTranslator(chinese);
  delete chinese;
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{"否(&N)", "是(&Y)"}));
}

}  // namespace
}  // namespace tq70::test
