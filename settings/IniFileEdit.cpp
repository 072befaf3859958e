#include "settings/IniFileEdit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "settings/IniEdit.h"

namespace tq70 {

bool IsUtf8Text(const QByteArray& bytes) {
  // Stateless: a character cut at the end is an error, not a state kept for more bytes.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);  // decoding happens on conversion
  return !utf8.hasError();
}

bool SetIniFileValue(const QString& path, const QString& section, const QString& key, const QString& value) {
  const QFileInfo info(path);
  QByteArray old;
  if (info.exists()) {
    QFile file(path);
    if (info.isDir() || !file.open(QFile::ReadOnly)) return false;
    old = file.readAll();
    if (file.error() != QFile::NoError || !IsUtf8Text(old)) return false;
  } else if (!QDir().mkpath(info.absolutePath())) {
    return false;
  }
  const auto text = WithIniValue(old.toStdString(), section.toStdString(), key.toStdString(), value.toStdString());
  if (!text) return false;
  QSaveFile out(path);  // a temporary file beside it, renamed over it by commit()
  if (!out.open(QFile::WriteOnly)) return false;
  if (out.write(text->data(), static_cast<qint64>(text->size())) != static_cast<qint64>(text->size())) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

}  // namespace tq70
