#pragma once
// Hands a target (a web address) to the desktop to be opened with its default action.
#include <QString>
#include <QUrl>
#include <functional>

namespace tq70::ModOpenFile {

// The show state asked for the opened window: show it without activating it. Linux
// desktops offer no such request through their default handlers, so it is passed on for
// the record only.
inline constexpr int SW_SHOWNOACTIVATE = 4;

// Opens target with the desktop's default handler ("www.x.com" is taken as http://...).
// The folder and the show state cannot be given to that handler and are not used. A
// failure is ignored.
void OpenLink(const QString& target, const QString& folder, int showState);

// The call that hands a URL to the desktop (QDesktopServices::openUrl). Tests replace it
// so that no browser starts; an empty function restores the desktop's.
using ShellOpen = std::function<bool(const QUrl&)>;
void SetShellOpen(ShellOpen shellOpen);

}  // namespace tq70::ModOpenFile
