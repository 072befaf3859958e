#pragma once
// What the commissioning windows borrow from the main window: a job on a module client of
// the engine's open port, its frames in the monitor (ProfileJobs::WithModule). False when
// it could not start; the operator has been told why.
#include <functional>

#include <QString>

#include "module/Module.h"

namespace tq70 {

using ModuleJob = std::function<bool(const QString& firstLine, const std::function<void(module::ModuleClient&)>& job)>;

}  // namespace tq70
