// Message boxes and file pickers for the page; picked files join the file
// scope for this run.
#pragma once

#include <string_view>

#include <boost/json/object.hpp>

#include "desktop/webhost/app.h"

namespace quarvel::desktop {

void run_dialog(App& app, PageWindow& caller, std::string_view op, const boost::json::object& args, Reply reply);

}  // namespace quarvel::desktop
