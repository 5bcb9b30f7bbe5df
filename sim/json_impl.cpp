// Boost.JSON compiled once for the simulators: the simulated libraries and
// the Plover simulator link these objects.
#include <boost/json/src.hpp>
