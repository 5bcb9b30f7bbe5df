// The page-side API, injected at document start into the top frame of the
// program's own pages only.
#pragma once

#include <string>
#include <string_view>

namespace quarvel::desktop {

// `token` is this run's secret that every message must carry; `label` is the
// window's label.
std::string shim_source(std::string_view token, std::string_view label);

}  // namespace quarvel::desktop
