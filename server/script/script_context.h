// What a script run is told about the workspace it runs for; the record is
// shared with the devices that start pattern runs.
#pragma once

#include "model/script_context.h"

namespace quarvel::script {

using quarvel::ScriptContext;

}  // namespace quarvel::script
