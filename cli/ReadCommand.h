#pragma once
// tq70ctl's read of one named register or family, apart from the opening of the line.
#include <string>

#include "cli/Program.h"
#include "protocol/RegisterMap.h"

namespace tq70::cli {

// Reads the row (NamedRead) and adds its value to `out` under the read's JSON key
// ("module_temp", "station_register" for the station register: "station" is the station
// that answered) and its lines to `plain`: the value, or "CHn<TAB>value" per channel.
void ReadNamed(module::ModuleClient& client, const Module1::RequestRow& row, json& out, std::string& plain);

}  // namespace tq70::cli
