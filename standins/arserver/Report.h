// The summary of a run: a table per function (requests, answers, error
// answers, as expected, wrong, missing, latency median and 95th percentile), the
// problems of each request that was not answered as expected, and the load
// figures.
//
// Thread safety: pure functions.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Tracker.h"

namespace arserver {

// The value at fraction `p` (0..1) of `values` by nearest rank; 0 when empty.
double Percentile(std::vector<double> values, double p);

// Prints the problems (at most `max_listed`, then a count of the rest), the
// errors and the table. Texts from the wire are GBK and printed as UTF-8.
// True when every request went as expected and there is no error.
bool PrintSummary(std::ostream& out, const std::vector<Outcome>& outcomes,
                  const std::vector<std::string>& errors, std::size_t max_listed);

// The load figures: sent, answered, the offered rate, the throughput and
// the latency percentiles.
void PrintLoadFigures(std::ostream& out, const std::vector<Outcome>& outcomes,
                      Clock::time_point first_sent, Clock::time_point last_sent);

}  // namespace arserver
