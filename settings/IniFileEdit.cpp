#include "settings/IniFileEdit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <optional>

namespace tq70 {
namespace {

// The file cut after each '\n', line endings kept with their lines.
QList<QByteArray> Lines(const QByteArray& ini) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  while (start < ini.size()) {
    qsizetype end = ini.indexOf('\n', start);
    end = end < 0 ? ini.size() : end + 1;
    lines.append(ini.mid(start, end - start));
    start = end;
  }
  return lines;
}

QByteArray Ending(const QByteArray& line) {
  if (line.endsWith("\r\n")) return "\r\n";
  if (line.endsWith('\n')) return "\n";
  return {};
}

QByteArray Body(const QByteArray& line) { return line.left(line.size() - Ending(line).size()); }

// "[name]" -> name; nothing for a line that is no section header.
std::optional<QByteArray> SectionOf(const QByteArray& line) {
  const QByteArray text = Body(line).trimmed();
  if (!text.startsWith('[')) return std::nullopt;
  const qsizetype close = text.indexOf(']');
  if (close < 0) return std::nullopt;
  return text.mid(1, close - 1).trimmed();
}

bool IsComment(const QByteArray& line) {
  const QByteArray text = Body(line).trimmed();
  return text.startsWith(';') || text.startsWith('#');
}

// Where the value of a "key = value" line starts; -1 when the line is not of `key`.
qsizetype ValueStartFor(const QByteArray& line, const QByteArray& key) {
  if (IsComment(line)) return -1;
  const QByteArray body = Body(line);
  const qsizetype equals = body.indexOf('=');
  if (equals < 0 || body.left(equals).trimmed() != key) return -1;
  qsizetype start = equals + 1;
  while (start < body.size() && (body[start] == ' ' || body[start] == '\t')) ++start;
  return start;
}

// A backslash at the end of a line carries the value on to the next line; two are an
// escaped backslash.
bool Continues(const QByteArray& line) {
  const QByteArray body = Body(line);
  qsizetype n = 0;
  while (n < body.size() && body[body.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

}  // namespace

QByteArray WithIniValue(const QByteArray& ini, const QString& section, const QString& key, const QByteArray& value) {
  const QByteArray wantedSection = section.toUtf8();
  const QByteArray wantedKey = key.toUtf8();
  const QByteArray newline = ini.contains("\r\n") ? "\r\n" : "\n";
  QList<QByteArray> lines = Lines(ini);

  bool inSection = false;
  bool replaced = false;
  qsizetype sectionEnd = -1;  // after the last non-blank line of the first such section
  bool firstSectionOpen = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (const auto name = SectionOf(lines[i])) {
      inSection = *name == wantedSection;
      if (inSection && sectionEnd < 0) {
        sectionEnd = i + 1;
        firstSectionOpen = true;
      } else {
        firstSectionOpen = false;
      }
      continue;
    }
    if (!inSection) continue;
    if (firstSectionOpen && !Body(lines[i]).trimmed().isEmpty()) sectionEnd = i + 1;
    const qsizetype start = ValueStartFor(lines[i], wantedKey);
    if (start < 0) continue;
    QByteArray ending = Ending(lines[i]);
    for (bool more = Continues(lines[i]); more && i + 1 < lines.size();) {  // the old value's rest goes
      more = Continues(lines[i + 1]);
      ending = Ending(lines[i + 1]);
      lines.removeAt(i + 1);
    }
    lines[i] = Body(lines[i]).left(start) + value + ending;
    replaced = true;
  }

  if (!replaced) {
    const QByteArray entry = wantedKey + "=" + value + newline;
    if (sectionEnd >= 0) {
      if (Ending(lines[sectionEnd - 1]).isEmpty()) lines[sectionEnd - 1] += newline;
      lines.insert(sectionEnd, entry);
    } else {
      if (!lines.isEmpty() && Ending(lines.last()).isEmpty()) lines.last() += newline;
      const bool blankBefore = lines.isEmpty() || Body(lines.last()).trimmed().isEmpty();
      lines.append((blankBefore ? QByteArray() : newline) + "[" + wantedSection + "]" + newline + entry);
    }
  }
  return lines.join();
}

bool IsUtf8Text(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(bytes);  // decoding happens on conversion
  return !utf8.hasError();
}

bool SetIniFileValue(const QString& path, const QString& section, const QString& key, const QByteArray& value) {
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
  QSaveFile out(path);  // a temporary file beside it, renamed over it by commit()
  if (!out.open(QFile::WriteOnly)) return false;
  const QByteArray text = WithIniValue(old, section, key, value);
  if (out.write(text) != text.size()) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

}  // namespace tq70
