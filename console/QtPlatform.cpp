#include "console/QtPlatform.h"

#include "console/QtWindowTimer.h"
#include "console/WindowUnits.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <memory>

namespace tq70 {

QtSettingsStore::QtSettingsStore() : settings_(kSettingsName, kSettingsName) {}
QtSettingsStore::QtSettingsStore(const QString& iniFile)
    : settings_(iniFile, QSettings::IniFormat), iniFile_(iniFile) {}

std::optional<QString> QtSettingsStore::Get(const QString& section, const QString& key) const {
  const QString path = section + "/" + key;
  if (!settings_.contains(path)) return std::nullopt;
  return settings_.value(path).toString();
}

bool QtSettingsStore::Set(const QString& section, const QString& key, const QString& value) {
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
