#include "console/QtPlatform.h"

#include "console/QtWindowTimer.h"
#include "console/Texts.h"
#include "console/WindowUnits.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QStringDecoder>
#include <memory>

namespace tq70 {

QtSettingsStore::QtSettingsStore() : settings_(kSettingsName, kSettingsName) { CheckFile(); }
QtSettingsStore::QtSettingsStore(const QString& iniFile)
    : settings_(iniFile, QSettings::IniFormat), iniFile_(iniFile) {
  CheckFile();
}

// QSettings rewrites the whole file from what it understood: a file it could not read, or
// whose bytes are not text, would lose what it holds. Such a file is left as it is.
void QtSettingsStore::CheckFile() {
  const QString path = settings_.fileName();
  const QFileInfo info(path);
  if (!info.exists() || info.isDir()) return;
  QFile file(path);
  if (!file.open(QFile::ReadOnly)) {
    problem_ = texts::SettingsUnreadable(path);
    return;
  }
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(file.readAll());  // decoding happens on conversion
  if (utf8.hasError()) problem_ = texts::SettingsNotText(path);
}

std::optional<QString> QtSettingsStore::Get(const QString& section, const QString& key) const {
  const QString path = section + "/" + key;
  if (!settings_.contains(path)) return std::nullopt;
  return settings_.value(path).toString();
}

bool QtSettingsStore::Set(const QString& section, const QString& key, const QString& value) {
  if (!problem_.isEmpty()) return false;
  const QString path = section + "/" + key;
  settings_.setValue(path, value);
  settings_.sync();
  if (settings_.status() != QSettings::FormatError) return settings_.status() == QSettings::NoError;
  // The file held something that did not read as settings. QSettings goes on reporting
  // that for as long as the object lives, even once our values are written over it, and
  // a failed write would hide behind it; a fresh object over the same file tells how
  // this write went.
  auto fresh = iniFile_.isEmpty() ? std::make_unique<QSettings>(kSettingsName, kSettingsName)
                                  : std::make_unique<QSettings>(iniFile_, QSettings::IniFormat);
  fresh->setValue(path, value);
  fresh->sync();
  return fresh->status() == QSettings::NoError;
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

void InstallSongFace() {
  const QStringList song = {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                            QStringLiteral("AR PL SungtiL GB"), QStringLiteral("Noto Serif CJK SC")};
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
