#pragma once
// "保存抓包…" for the window: the operator picks a file, the frames kept so far are written
// to it and every frame after them follows, until stopped or a limit ends it.
#include <QString>

#include "console/FileChooser.h"
#include "console/Platform.h"
#include "module/listen/CaptureLog.h"

class QWidget;

namespace tq70 {

// The window's captures end at this size or this long after their first frame.
inline constexpr listen::CaptureLimits kWindowCaptureLimits{100ULL * 1024 * 1024, 24 * 3600};

// Asks for a file and starts the capture; the line the monitor shows for it (empty when
// the operator cancelled). A file that cannot be written is said in a message box too.
QString SaveCapture(QWidget* parent, ConsolePlatform& platform, IFileChooser& files, listen::CaptureLog& log,
                    const QString& title);
// How a capture stands: written to, or ended (and why); empty before the first save.
QString CaptureState(const listen::CaptureLog& log);

}  // namespace tq70
