/*
 * Reads [Ports] through QSettings. LoadPortMap passes each child key of the "Ports" group with its
 * value to PortMap::SetOverride and lists the refused ones as key=value. LoadUserPortMap opens the
 * user-scope native file named by kSettingsName.
 */
#include "settings/PortSettings.h"

namespace tq70 {

PortMap LoadPortMap(QSettings& settings, QStringList* rejected) {
  PortMap map;
  settings.beginGroup(QStringLiteral("Ports"));
  for (const QString& key : settings.childKeys()) {
    const QString path = settings.value(key).toString();
    if (!map.SetOverride(key.toStdString(), path.toStdString()) && rejected) rejected->append(key + "=" + path);
  }
  settings.endGroup();
  return map;
}

PortMap LoadUserPortMap(QStringList* rejected) {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kSettingsName, kSettingsName);
  return LoadPortMap(settings, rejected);
}

}  // namespace tq70
