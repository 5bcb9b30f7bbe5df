// Framework and plug-in operations the page calls ("plugin:<group>|<op>"),
// each checked against the window grants and their scopes first.
#pragma once

#include <string_view>

#include <boost/json/object.hpp>

#include "desktop/webhost/app.h"

namespace quarvel::desktop {

void run_plugin(App& app, PageWindow& caller, std::string_view op, const boost::json::object& args, Reply reply);

}  // namespace quarvel::desktop
