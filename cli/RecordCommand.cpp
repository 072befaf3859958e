// record: the module's commissioning record as a PDF and JSON beside it.
#include <chrono>
#include <filesystem>
#include <iostream>

#include "cli/Cli.h"
#include "cli/Program.h"
#include "cli/RecordPdfOutput.h"
#include "module/CommissioningRecord.h"
#include "module/TemperatureCsv.h"
#include "tq70_build_config.h"

namespace tq70::cli {

// Checks the record options and builds the RecordDetails, throwing UsageError at the first bad
// one. An empty --reference-kind, --reference-due or --reference-uncertainty leaves that part of
// the reference as the struct has it. --tolerance is always parsed, even when empty.
module::RecordDetails Program::DetailsOf(const RecordArgs& args) {
  const std::pair<const char*, const std::string*> texts[] = {{"--operator", &args.operatorName},
                                                              {"--note", &args.note},
                                                              {"--reference-name", &args.referenceName},
                                                              {"--reference-serial", &args.referenceSerial}};
  // The four free texts are checked for UTF-8 before any other option, so a bad byte is refused
  // under the name of the option that carried it.
  for (const auto& [option, text] : texts)
    if (!module::IsUtf8(*text)) throw UsageError(std::string(option) + ": the text is not UTF-8");
  module::RecordDetails details;
  details.operatorName = args.operatorName;
  details.note = args.note;
  module::ReferenceInstrument& ref = details.reference;
  if (!args.referenceKind.empty()) {
    const auto kind = module::ParseReferenceKind(args.referenceKind);
    if (!kind)
      throw UsageError("--reference-kind " + args.referenceKind + ": give ice-point, dry-block, bath or thermometer");
    ref.kind = *kind;
  }
  ref.name = args.referenceName;
  ref.serial = args.referenceSerial;
  // The due date is checked only when given; it is stored as typed, so it stays empty when absent.
  if (!args.referenceDue.empty() && !module::IsCalendarDate(args.referenceDue))
    throw UsageError("--reference-due " + args.referenceDue + ": give the date as YYYY-MM-DD");
  ref.due = args.referenceDue;
  if (!args.referenceUncertainty.empty()) {
    // ParseUncertainty gives an empty optional for text it refuses, and that empty result is the
    // refusal.
    ref.uncertainty = module::ParseUncertainty(args.referenceUncertainty);
    if (!ref.uncertainty)
      throw UsageError("--reference-uncertainty " + args.referenceUncertainty + ": give degrees from 0 to 100");
  }
  const auto tolerance = module::ParseTolerance(args.tolerance);
  if (!tolerance)
    throw UsageError("--tolerance " + args.tolerance + ": give class1, class2 or ±X (degrees from 0.01 to 100)");
  details.tolerance = *tolerance;
  return details;
}

// Record calls this before the line is opened, so a bad option or an existing file refuses the
// command before the module is asked anything; with no file nothing is checked.
void Program::CheckRecordTarget(const RecordArgs& args) {
  if (args.file.empty()) return;
  (void)DetailsOf(args);
  // Both the PDF path and the JSON beside it must be free; the error_code form of exists does not
  // throw, so a path that cannot be examined counts as absent.
  for (const std::string& path : {args.file, module::JsonPathBeside(args.file)}) {
    std::error_code error;
    if (std::filesystem::exists(path, error) && !args.overwrite)
      throw UsageError(args.option + " " + path + ": the file exists (give --overwrite to replace it)");
  }
  // An empty text from RecordPathProblem means the path is accepted.
  if (const std::string why = module::RecordPathProblem(args.file); !why.empty())
    throw UsageError(args.option + " " + args.file + ": " + why);
}

std::string Program::WriteRecord(const RecordArgs& args, module::CommissioningRecord record) {
  record.details = DetailsOf(args);
  record.date = module::TemperatureCsv::LocalTime(std::chrono::system_clock::now());
  record.tool = std::string("tq70ctl ") + build::kVersion;
  const std::string jsonPath = module::JsonPathBeside(args.file);
  std::vector<std::pair<std::string, std::string>> files;
  std::string why;
  // Without the PDF build, the list holds only the JSON, and only that file is saved.
  if (kHasRecordPdf) {
    const auto pdf = RecordPdfBytes(module::LayOutRecord(record, module::Language::English), why);
    if (!pdf) throw WriteError(args.file + ": the record could not be written: " + why);
    files.emplace_back(args.file, *pdf);
  }
  files.emplace_back(jsonPath, module::RecordJson(record));
  if (!module::SaveRecordFiles(files, why)) throw WriteError("the record could not be written: " + why);
  // The text names what was written, e.g. "rec.pdf and" the JSON path, or the JSON path with the
  // reason the PDF is missing.
  return kHasRecordPdf ? args.file + " and " + jsonPath : jsonPath + " (" + kRecordPdfAbsent + ")";
}

int Program::Record(const RecordArgs& given) {
  // A copy, so the option named in CheckRecordTarget's messages can be "-o".
  RecordArgs args = given;
  args.option = "-o";
  if (args.file.empty()) throw UsageError("record: give -o FILE.pdf");
  CheckRecordTarget(args);
  // The line is opened only after every check above has passed.
  module::ModuleClient& client = NewSession(true).Client(Line());
  const module::CommissioningRecord record = module::ReadRecord(client);
  const std::string written = WriteRecord(args, record);
  json out{{"station", client.AnsweredBy()}, {"id", record.info.id}};
  if (kHasRecordPdf) out["pdf"] = args.file;
  out["json"] = module::JsonPathBeside(args.file);
  if (!kHasRecordPdf) out["note"] = kRecordPdfAbsent;
  Print(out, "record of station " + std::to_string(record.config.station) + " (ID " + std::to_string(record.info.id) +
                 ") written to " + written + "\n");
  return kDone;
}

}  // namespace tq70::cli
