// One row of the table that `make bench` prints: scripts/bench.sh gathers the
// lines that start with "figure<TAB>" from every benchmark and adds the ratio.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace quillon::bench {

// `reference` is the same work done the plainest way, measured in the same run;
// NaN when there is none (a target alone).
inline void print_figure(const std::string& name, double quillon, double reference, const char* unit) {
  if (std::isnan(reference)) {
    std::printf("figure\t%s\t%.3f\t-\t%s\n", name.c_str(), quillon, unit);
  } else {
    std::printf("figure\t%s\t%.3f\t%.3f\t%s\n", name.c_str(), quillon, reference, unit);
  }
  std::fflush(stdout);
}

}  // namespace quillon::bench
