// One device a scan found, as the detected-device list keeps it and
// `hw_devices` shows it: the model id is the model table's for the serial.
#pragma once

#include <string>

#include "app/server_records.h"
#include "hw/model_table/model_table.h"

namespace quarvel::app {

// The no-family model id for a serial of no family (and for every serial without a table);
// no probes, not booting.
HwDeviceInfo detected_device(const hw::ModelTable* table, std::string serial, std::string description);

}  // namespace quarvel::app
