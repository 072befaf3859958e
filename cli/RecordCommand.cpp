// record: the module's commissioning record as a PDF page and JSON beside it.
#include <chrono>
#include <filesystem>
#include <iostream>

#include "cli/Cli.h"
#include "cli/Program.h"
#include "cli/RecordPdfOutput.h"
#include "module/CommissioningRecord.h"
#include "module/TextFile.h"
#include "tq70_build_config.h"

namespace tq70::cli {

void Program::CheckRecordTexts(const RecordArgs& args) {
  const std::pair<const char*, const std::string*> texts[] = {{"--operator", &args.operatorName}, {"--note", &args.note}};
  for (const auto& [option, text] : texts)
    if (!module::IsUtf8(*text)) throw UsageError(std::string(option) + ": the text is not UTF-8");
}

void Program::CheckRecordTarget(const RecordArgs& args) {
  if (args.file.empty()) return;
  CheckRecordTexts(args);
  if (!kHasRecordPdf) throw UsageError("the commissioning record is" + std::string(kRecordAbsent));
  for (const std::string& path : {args.file, module::JsonPathBeside(args.file)}) {
    std::error_code error;
    if (std::filesystem::exists(path, error) && !args.overwrite)
      throw UsageError("--record " + path + ": the file exists (give --overwrite to replace it)");
  }
  const std::filesystem::path folder = std::filesystem::absolute(args.file).parent_path();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    throw UsageError("--record " + args.file + ": no folder " + folder.string());
}

void Program::WriteRecord(const RecordArgs& args, module::CommissioningRecord record) {
  record.operatorName = args.operatorName;
  record.note = args.note;
  record.date = module::TemperatureCsv::LocalTime(std::chrono::system_clock::now());
  record.tool = std::string("tq70ctl ") + build::kVersion;
  std::string why;
  if (!WriteRecordPdfFile(module::LayOutRecord(record, module::Language::English), args.file, why))
    throw WriteError(args.file + ": the record could not be written: " + why);
  const std::string jsonPath = module::JsonPathBeside(args.file);
  if (!module::ReplaceFile(jsonPath, module::RecordJson(record), why))
    throw WriteError(jsonPath + ": the record could not be written: " + why);
}

int Program::Record(const RecordArgs& args) {
  if (args.file.empty()) throw UsageError("record: give -o FILE.pdf");
  CheckRecordTarget(args);
  module::ModuleClient& client = NewSession().Client(Line());
  const module::CommissioningRecord record = module::ReadRecord(client);
  WriteRecord(args, record);
  Print({{"station", client.AnsweredBy()}, {"id", record.info.id}, {"pdf", args.file},
         {"json", module::JsonPathBeside(args.file)}},
        "record of station " + std::to_string(record.config.station) + " (ID " + std::to_string(record.info.id) +
            ") written to " + args.file + " and " + module::JsonPathBeside(args.file) + "\n");
  return kDone;
}

}  // namespace tq70::cli
