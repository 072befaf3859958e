#pragma once
// The commissioning record's PDF, the one part of tq70ctl that needs Qt. A tq70ctl built
// without it (TQ70_CLI_RECORD=OFF, the Windows build) links no Qt at all; its record
// commands then write the JSON record alone and say that the PDF needs another build.
#include <optional>
#include <string>

#include "module/CommissioningRecord.h"

namespace tq70::cli {

// Whether this build draws the PDF (RecordPdfQt.cpp) or not (RecordPdfAbsent.cpp).
extern const bool kHasRecordPdf;
// What the help and the commands say when it does not.
inline constexpr char kRecordPdfAbsent[] =
    "the PDF needs the Linux build of tq70ctl or the console (this tq70ctl was built without Qt, which draws it)";

// The pages as PDF bytes; nothing with `why` when they could not be drawn.
std::optional<std::string> RecordPdfBytes(const module::RecordPage& page, std::string& why);

}  // namespace tq70::cli
