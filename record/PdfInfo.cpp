/*
 * Returns the PDF extended by an incremental update that gives its document information dictionary
 * the PDF/A-1b version. The /Info object number and the previous cross-reference offset are read
 * from the last trailer, that object's entries are copied, and the object is appended again with
 * the version key, a one-entry cross-reference section and a trailer whose /Prev points back. Any
 * step that cannot find its text yields nothing.
 */
#include "record/PdfInfo.h"

#include <cstdio>

namespace tq70::record {
namespace {

// The number after `key` in the last trailer ("/Info 1 0 R" -> 1), or -1.
long TrailerNumber(const std::string& trailer, const std::string& key) {
  const auto at = trailer.find(key);
  if (at == std::string::npos) return -1;
  return std::strtol(trailer.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

std::optional<std::string> DeclarePdfA1b(const std::string& pdf) {
  const auto trailerAt = pdf.rfind("trailer");
  const auto startxrefAt = pdf.rfind("startxref");
  if (trailerAt == std::string::npos || startxrefAt == std::string::npos || startxrefAt < trailerAt) return std::nullopt;
  const auto open = pdf.find("<<", trailerAt);
  const auto close = pdf.rfind(">>", startxrefAt);
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  const std::string trailer = pdf.substr(open + 2, close - open - 2);
  const long info = TrailerNumber(trailer, "/Info ");
  // Nine is the length of "startxref"; strtol skips the line break before the offset.
  const long previous = std::strtol(pdf.c_str() + startxrefAt + 9, nullptr, 10);
  if (info <= 0 || previous <= 0) return std::nullopt;
  // The dictionary as written: "N 0 obj\n<<\n...\n>>\nendobj".
  const std::string head = std::to_string(info) + " 0 obj\n<<";
  const auto objectAt = pdf.find(head);
  const auto objectEnd = objectAt == std::string::npos ? objectAt : pdf.find(">>\nendobj", objectAt);
  if (objectEnd == std::string::npos) return std::nullopt;
  const std::string entries = pdf.substr(objectAt + head.size(), objectEnd - objectAt - head.size());

  std::string out = pdf;
  if (out.back() != '\n') out += '\n';
  const std::size_t objectOffset = out.size();
  out += head + entries + "/GTS_PDFA1Version (PDF/A-1b:2005)\n>>\nendobj\n";
  const std::size_t xrefOffset = out.size();
  char entry[32];
  // Each cross-reference entry is 20 bytes: an offset of 12345 gives "0000012345 00000 n " and its
  // newline.
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objectOffset);
  out += "xref\n" + std::to_string(info) + " 1\n" + entry;
  out += "trailer\n<<" + trailer + "/Prev " + std::to_string(previous) + "\n>>\nstartxref\n" +
         std::to_string(xrefOffset) + "\n%%EOF\n";
  return out;
}

}  // namespace tq70::record
