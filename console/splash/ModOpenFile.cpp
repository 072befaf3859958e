/*
 * Turns a target into a URL and opens it through a replaceable function, falling back to the
 * desktop's handler when none is set.
 */
#include "console/splash/ModOpenFile.h"

#include <QDesktopServices>
#include <utility>

namespace tq70::ModOpenFile {
namespace {

ShellOpen& CurrentShellOpen() {
  static ShellOpen shellOpen;
  return shellOpen;
}

}  // namespace

void SetShellOpen(ShellOpen shellOpen) { CurrentShellOpen() = std::move(shellOpen); }

void OpenLink(const QString& target, const QString& folder, int showState) {
  (void)folder;
  (void)showState;
  const QUrl url = QUrl::fromUserInput(target);
  // A target that gives no valid URL is dropped silently.
  if (!url.isValid()) return;
  const auto& shellOpen = CurrentShellOpen();
  if (shellOpen) {
    shellOpen(url);
  } else {
    QDesktopServices::openUrl(url);  // the outcome is not looked at
  }
}

}  // namespace tq70::ModOpenFile
