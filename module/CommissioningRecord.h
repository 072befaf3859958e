#pragma once
// The commissioning record of one module: who it is (identifier, station), how it is set
// (line, types, offsets), how it read, the calibration when one ran, who commissioned it
// and when. The same content goes to JSON for machines and, laid out as rows of text, to
// a PDF page for people (drawn by the faces, which have a painter).
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "module/Calibration.h"
#include "module/Module.h"
#include "module/Wording.h"

namespace tq70::module {

struct CommissioningRecord {
  ModuleConfig config;
  ModuleInfo info;
  TemperatureRow temps{};  // tenths; FaultValue for a fault
  std::optional<std::array<ChannelCalibration, kChannels>> calibration;
  std::string operatorName;
  std::string note;
  std::string date;  // local time with its UTC offset
  std::string tool;  // "tq70ctl V1.0", "tq70-console V1.0"
};

// Reads everything the record holds from the module.
CommissioningRecord ReadRecord(ModuleClient& client);

// The record as one JSON object (docs/record.md).
std::string RecordJson(const CommissioningRecord& record);

// The record as a page shows it: a title, labelled fields, the channel table and a line
// at the foot, in the face's language.
struct RecordPage {
  std::string title;
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::string footer;
};
RecordPage LayOutRecord(const CommissioningRecord& record, Language language);

// Whether a text (a name, a note) is UTF-8, as the JSON must be.
bool IsUtf8(const std::string& text);

// "r.pdf" -> "r.json": the machine-readable file beside the page.
std::string JsonPathBeside(const std::string& pdfPath);

}  // namespace tq70::module
