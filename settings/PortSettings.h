#pragma once
// The [Ports] overrides of the console's per-user settings file
// ($XDG_CONFIG_HOME/tq70-console/tq70-console.conf): COM<n>=PATH lines. Qt Core only,
// so that programs without a window read the same COM map as the console.
#include <QSettings>
#include <QString>
#include <QStringList>

#include "serial/PortMap.h"

namespace tq70 {

// The organisation and application name the settings file is stored under.
inline const QString kSettingsName = QStringLiteral("tq70-console");

// The map with the overrides of the [Ports] group; entries that are no COM<n>=PATH are
// left out and, when `rejected` is given, listed there as "key=value".
PortMap LoadPortMap(QSettings& settings, QStringList* rejected = nullptr);

// The same from the per-user settings file of the console.
PortMap LoadUserPortMap(QStringList* rejected = nullptr);

}  // namespace tq70
