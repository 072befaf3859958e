#pragma once
// The console's writes to its settings file: one value changed as settings/IniEdit does
// it, every other byte of the file kept, the file replaced whole or not at all.
#include <QByteArray>
#include <QString>

namespace tq70 {

// Sets `key` of `[section]` to the text `value` in the file at `path`, which may not exist
// yet (nor its folder), through a temporary file beside it that is renamed over it. The
// value is written with QSettings' escapes, so it reads back exactly as given and nothing
// after it changes meaning. A file that cannot be read, whose bytes are not UTF-8 text, or
// that has no place where the value reads back (an open quote running to its end) is left
// as it is: false, as for any write that fails.
bool SetIniFileValue(const QString& path, const QString& section, const QString& key, const QString& value);

// True when the bytes are UTF-8 text, the last character whole.
bool IsUtf8Text(const QByteArray& bytes);

}  // namespace tq70
