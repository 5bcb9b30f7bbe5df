// Boost.JSON compiled into the Plover simulator.
#include <boost/json/src.hpp>
