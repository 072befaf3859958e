#pragma once
// The commissioning record's PDF page, the one part of tq70ctl that needs Qt. A tq70ctl
// built without it (TQ70_CLI_RECORD=OFF, the Windows build) links no Qt at all; its
// record command and calibrate --record then say they are absent and send nothing.
#include <string>

#include "module/CommissioningRecord.h"

namespace tq70::cli {

// Whether this build draws the PDF (RecordPdfQt.cpp) or not (RecordPdfAbsent.cpp).
extern const bool kHasRecordPdf;
// What the help and the refusal say when it does not.
inline constexpr char kRecordAbsent[] = " (absent from this build: tq70ctl was built without Qt, which draws the PDF)";

// Writes the page to `path`; false with `why` when it could not.
bool WriteRecordPdfFile(const module::RecordPage& page, const std::string& path, std::string& why);

}  // namespace tq70::cli
