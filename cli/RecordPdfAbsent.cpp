/*
 * The build without Qt: no PDF bytes, with kRecordPdfAbsent as the reason.
 */
#include "cli/RecordPdfOutput.h"

namespace tq70::cli {

const bool kHasRecordPdf = false;

std::optional<std::string> RecordPdfBytes(const module::RecordPage& /*page*/, std::string& why) {
  why = kRecordPdfAbsent;
  return std::nullopt;
}

}  // namespace tq70::cli
