// quarvel://app/: the embedded page files with their headers.
#pragma once

#include <webkit2/webkit2.h>

namespace quarvel::desktop {

void register_app_scheme(WebKitWebContext* context);

}  // namespace quarvel::desktop
