#pragma once
// The commissioning record as A4 pages of an archival PDF (PDF/A-1b), drawn with Qt's PDF
// writer in a Song face (embedded, so the Chinese reads everywhere and the file opens the
// same years later). Needs a QGuiApplication (the offscreen platform serves a terminal
// program).
#include <optional>
#include <string>

#include "module/CommissioningRecord.h"

namespace tq70::record {

// The pages as PDF bytes: the title, the record number and "第 1 页 共 2 页" on every
// page; fields wrapped, the table whole on one page (the next, when it does not fit);
// nothing with `why` when the writer could not start.
std::optional<std::string> RecordPdfBytes(const module::RecordPage& page, std::string& why);

// The record's two files, the PDF at `pdfPath` and the JSON beside it, written whole
// (module::SaveRecordFiles); false with `why` naming the file that could not be written.
bool WriteRecordFiles(const module::CommissioningRecord& record, module::Language language, const std::string& pdfPath,
                      std::string& why);

}  // namespace tq70::record
