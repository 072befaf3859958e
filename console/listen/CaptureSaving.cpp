/*
 * Asks the operator for a capture file, confirms before replacing an existing one, and hands the
 * path to the capture log, which writes the frames kept so far and keeps appending. The returned
 * text is what the monitor shows. CaptureState reads back how the log's file stands.
 */
#include "console/listen/CaptureSaving.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "console/Texts.h"
#include "console/listen/ListenTexts.h"
#include "tq70_build_config.h"

namespace tq70 {

QString SaveCapture(QWidget* parent, ConsolePlatform& platform, IFileChooser& files, listen::CaptureLog& log,
                    const QString& title) {
  // The local time to the second names the proposed file, so two saves in one second propose the
  // same name and the replace question decides.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString path = files.SaveFile(parent, title, QDir::home().filePath(texts::CaptureFileName(stamp)), texts::kCaptureFilter);
  if (path.isEmpty()) return {};
  if (QFileInfo::exists(path) && !platform.messages.Ask(parent, title, texts::ReplaceFileQuestion(path))) return {};
  std::string why;
  // The path is encoded with the file-system encoding, so non-ASCII folders reach the log intact.
  if (!log.SaveTo(QFile::encodeName(path).toStdString(), kWindowCaptureLimits,
                  std::string("tq70-console ") + build::kVersion, true, why, Language::Chinese)) {
    const QString text = texts::CaptureFailed(path, QString::fromStdString(why));
    platform.messages.Show(parent, title, text, QMessageBox::Warning);
    return text;
  }
  return texts::CaptureSaved(path);
}

QString CaptureState(const listen::CaptureLog& log) {
  if (log.File() == nullptr) return {};
  return QString::fromStdString(listen::CaptureEndText(*log.File(), Language::Chinese));
}

}  // namespace tq70
