#pragma once
// The commissioning record as one A4 PDF page, drawn with Qt's PDF writer in a Song face
// (embedded, so the Chinese reads everywhere). Needs a QGuiApplication (the offscreen
// platform serves a terminal program).
#include <string>

#include "module/CommissioningRecord.h"

namespace tq70::record {

// Writes the page through a temporary file beside `path` and renames it over `path`; false
// with `why` when the file could not be written.
bool WriteRecordPdf(const module::RecordPage& page, const std::string& path, std::string& why);

}  // namespace tq70::record
