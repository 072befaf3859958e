#include "console/QtPlatform.h"

#include "console/QtWindowTimer.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>

namespace tq70 {

QtSettingsStore::QtSettingsStore() : settings_(QStringLiteral("tq70-console"), QStringLiteral("tq70-console")) {}
QtSettingsStore::QtSettingsStore(const QString& iniFile) : settings_(iniFile, QSettings::IniFormat) {}

std::optional<QString> QtSettingsStore::Get(const QString& section, const QString& key) const {
  const QString path = section + "/" + key;
  if (!settings_.contains(path)) return std::nullopt;
  return settings_.value(path).toString();
}

bool QtSettingsStore::Set(const QString& section, const QString& key, const QString& value) {
  settings_.setValue(section + "/" + key, value);
  settings_.sync();
  return settings_.status() == QSettings::NoError;
}

void QtMessageBox::Show(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

void InstallSongFace() {
  const QStringList song = {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                            QStringLiteral("AR PL SungtiL GB"), QStringLiteral("Noto Serif CJK SC")};
  QFont::insertSubstitutions(QStringLiteral("宋体"), song);
  QFont::insertSubstitutions(QStringLiteral("SimSun"), song);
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

PortMap LoadPortMap(QSettings& settings) {
  PortMap map;
  settings.beginGroup(QStringLiteral("Ports"));
  for (const QString& key : settings.childKeys()) {
    map.SetOverride(key.toStdString(), settings.value(key).toString().toStdString());
  }
  settings.endGroup();
  return map;
}

}  // namespace tq70
