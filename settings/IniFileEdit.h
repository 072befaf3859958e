#pragma once
// Changing one value of an INI settings file the way an operator would with an editor:
// that key's line is replaced (or one line added) and every other byte stays, comments,
// blank lines and the order of the sections included. QSettings would write the whole
// file again from what it understood and lose the rest.
#include <QByteArray>
#include <QString>

namespace tq70 {

// `ini` with `key` of `[section]` set to `value`: every line of that key in a section of
// that name gets the new value (its continuation lines dropped); without one, a line is
// added at the end of the first such section, or the section at the end of the file.
// New lines take the file's line ending. Keys and sections are compared as written.
QByteArray WithIniValue(const QByteArray& ini, const QString& section, const QString& key, const QByteArray& value);

// Sets the value in the file at `path`, which may not exist yet (nor its folder), through
// a temporary file beside it that is renamed over it. A file that cannot be read, or whose
// bytes are not UTF-8 text, is left as it is: false, as for any write that fails.
bool SetIniFileValue(const QString& path, const QString& section, const QString& key, const QByteArray& value);

// True when the bytes are UTF-8 text.
bool IsUtf8Text(const QByteArray& bytes);

}  // namespace tq70
