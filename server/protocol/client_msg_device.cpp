// Field tables of the device and firmware requests.

#include "protocol/client_msg_fields.h"

namespace quarvel::protocol::request {

// Sets the member order and the required members of each device request. FtdiReset has its
// optional groups before the required held, so an array must fill that place, if only with an
// empty list.
QV_FIELDS(AttachDevice,
    QV_REQUIRED(serial))

QV_FIELDS(DeviceInfo,
    QV_REQUIRED(id))

QV_FIELDS(FirmwareStatus,
    QV_REQUIRED(id))

QV_FIELDS(UpdateFirmware,
    QV_DEFAULTED(force))

QV_FIELDS(DeviceCapabilities,
    QV_REQUIRED(id),
    QV_REQUIRED(device))

QV_FIELDS(ListDevices,
    QV_REQUIRED(id))

QV_FIELDS(SetDeviceSerial,
    QV_REQUIRED(id),
    QV_REQUIRED(serial),
    QV_REQUIRED(new_serial))

QV_FIELDS(FtdiReset,
    QV_REQUIRED(id),
    QV_REQUIRED(serial),
    QV_DEFAULTED(groups),
    QV_REQUIRED(held))

}  // namespace quarvel::protocol::request
