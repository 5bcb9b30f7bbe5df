// Readers of the records nested in requests (and in the workspace file):
// each reads one held value, given as an object or an array, by the generic
// field-table rules; TriggerDefDesc is tagged by `kind`, ProxyMode is a name.
#pragma once

#include "json/fields.h"
#include "model/client_diag.h"
#include "model/export_options.h"
#include "model/gui_value.h"
#include "model/industrial_desc.h"
#include "model/proxy_mode.h"
#include "model/row_filter.h"
#include "model/script_caps.h"
#include "model/trigger.h"

namespace quarvel::json {

#define QV_DECLARE_READER(Type) \
  template <>                   \
  struct ValueReader<Type> {    \
    static bool read(Value&& v, Type& out, Error& e); \
  }

QV_DECLARE_READER(ExportOptions);
QV_DECLARE_READER(RowFilter);
QV_DECLARE_READER(GuiValue);
QV_DECLARE_READER(ClientDiag);
QV_DECLARE_READER(ScriptCaps);
QV_DECLARE_READER(IndustrialDesc);
QV_DECLARE_READER(TrigStepDesc);
QV_DECLARE_READER(TriggerDefDesc);
QV_DECLARE_READER(TriggerRequest);
QV_DECLARE_READER(ProxyMode);

#undef QV_DECLARE_READER

}  // namespace quarvel::json
