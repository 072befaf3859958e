#include <QGuiApplication>

#include "cli/RecordPdfOutput.h"
#include "record/RecordPdf.h"

namespace tq70::cli {
namespace {

// Qt's PDF writer needs a GUI application; the offscreen platform needs no display.
void EnsureGuiApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  // Qt's own notes (a missing XDG_RUNTIME_DIR, font set-up) are not this program's output.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static int argc = 3;
  static char name[] = "tq70ctl", option[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {name, option, platform, nullptr};
  static QGuiApplication app(argc, argv);
}

}  // namespace

const bool kHasRecordPdf = true;

std::optional<std::string> RecordPdfBytes(const module::RecordPage& page, std::string& why) {
  EnsureGuiApplication();
  return record::RecordPdfBytes(page, why);
}

}  // namespace tq70::cli
