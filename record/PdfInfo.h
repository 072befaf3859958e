#pragma once
// Qt's PDF/A writer declares the level in the document's XMP metadata only; readers built
// on poppler (pdfinfo, Evince, Okular) read it from the document information dictionary.
// This adds "/GTS_PDFA1Version (PDF/A-1b:2005)" to that dictionary as an incremental
// update (the dictionary written again at the end, with its own cross-reference section),
// leaving every byte before it as Qt wrote it.
#include <optional>
#include <string>

namespace tq70::record {

// The PDF with the declaration added; nothing when the file is not laid out as Qt writes it.
std::optional<std::string> DeclarePdfA1b(const std::string& pdf);

}  // namespace tq70::record
