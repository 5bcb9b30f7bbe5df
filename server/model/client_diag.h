// What the user interface says about itself when it asks for a diagnostic
// report (fetch_report).
#pragma once

#include <string>
#include <vector>

#include <boost/describe/class.hpp>

namespace quarvel {

struct ClientDiag {
  std::string version;
  std::string commit;
  std::string date;
  std::string user_agent;
  std::vector<std::string> log;

  bool operator==(const ClientDiag&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClientDiag, (), (version, commit, date, user_agent, log))

}  // namespace quarvel
