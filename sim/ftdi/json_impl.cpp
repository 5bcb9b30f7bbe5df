// Boost.JSON compiled into the simulated library itself.
#include <boost/json/src.hpp>
