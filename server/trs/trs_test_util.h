/*
 * Plays a snapshot through its iterator into a vector, so a test can compare whole rows at once.
 */
#pragma once

#include <vector>

#include "trs/trs_iter.h"
#include "trs/trs_store.h"

namespace quarvel::testing_util {

inline std::vector<Transition> all_transitions(const TrsSnapshot& s) {
  std::vector<Transition> out;
  TrsIter it(s);
  while (auto t = it.next()) out.push_back(*t);
  return out;
}

}  // namespace quarvel::testing_util
