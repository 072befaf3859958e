#pragma once
// What the commissioning windows borrow from the main window: a job on a module client of
// the engine's open port, its frames in the monitor (ProfileJobs::WithModule). False when
// it could not start; the operator has been told why.
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "module/Module.h"

namespace tq70 {

using ModuleJob = std::function<bool(const QString& firstLine, const std::function<void(module::ModuleClient&)>& job)>;

// What a tool's write left the module at `station` holding; nothing when that is unknown
// (the write failed and the module did not answer the read after it). The main window's
// offset boxes and type lists follow it when its 站地址 box names that module.
using ModuleHeld = std::function<void(std::uint8_t station, const std::optional<module::ModuleConfig>& now)>;

}  // namespace tq70
