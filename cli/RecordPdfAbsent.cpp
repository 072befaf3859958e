#include "cli/RecordPdfOutput.h"

namespace tq70::cli {

const bool kHasRecordPdf = false;

bool WriteRecordPdfFile(const module::RecordPage& /*page*/, const std::string& /*path*/, std::string& why) {
  why = "this tq70ctl was built without Qt";
  return false;
}

}  // namespace tq70::cli
