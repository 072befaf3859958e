#include "console/QtPlatform.h"

#include "console/QtWindowTimer.h"
#include "console/Texts.h"
#include "console/WindowUnits.h"
#include "record/SongFaces.h"
#include "settings/IniFileEdit.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>

namespace tq70 {

QtSettingsStore::QtSettingsStore() : settings_(kSettingsName, kSettingsName) { CheckFile(); }
QtSettingsStore::QtSettingsStore(const QString& iniFile) : settings_(iniFile, QSettings::IniFormat) {
  CheckFile();
}

// The file is read through QSettings but written line by line (settings/IniFileEdit): a
// file that could not be read, or whose bytes are not text, would lose what it holds.
// Such a file is left as it is.
void QtSettingsStore::CheckFile() {
  const QString path = settings_.fileName();
  const QFileInfo info(path);
  if (!info.exists() || info.isDir()) return;
  QFile file(path);
  if (!file.open(QFile::ReadOnly)) {
    problem_ = texts::SettingsUnreadable(path);
    return;
  }
  if (!IsUtf8Text(file.readAll())) problem_ = texts::SettingsNotText(path);
}

std::optional<QString> QtSettingsStore::Get(const QString& section, const QString& key) const {
  settings_.sync();  // takes up what Set wrote past it
  const QString path = section + "/" + key;
  if (!settings_.contains(path)) return std::nullopt;
  return settings_.value(path).toString();
}

// Only the key's line changes: the operator's comments, other sections and their order
// stay as they were. Every caller's value (a port, a name, a note) is escaped there.
bool QtSettingsStore::Set(const QString& section, const QString& key, const QString& value) {
  if (!problem_.isEmpty()) return false;
  return SetIniFileValue(settings_.fileName(), section, key, value);
}

void QtMessageBox::Show(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtMessageBox::Ask(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QTranslator* InstallQtChinese(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

void InstallSongFace() {
  const QStringList song = record::SongStandIns();
  QFont::insertSubstitutions(units::kSongFace, song);
  QFont::insertSubstitutions(units::kSongFaceLatinName, song);
}

ConsolePlatform QtConsolePlatform(ISioLibrary& sio, ITickCounter& ticks, ISettingsStore& settings,
                                  IMessageBox& messages) {
  return ConsolePlatform{sio,
                         ticks,
                         [] { return std::make_unique<QtWindowTimer>(); },
                         [] { QCoreApplication::processEvents(); },
                         settings,
                         messages};
}

}  // namespace tq70
