// What a benchmark program may ask of its entry.
#pragma once

#include <vector>

class ServiceThreadVector;

// Registers a clean-up that the entry runs after the last benchmark, while
// the toolkit is still up: worker pools must be stopped then, since a worker
// left waiting at process exit would outlive the toolkit's own state.
void bench_at_end(void (*cleanup)());

// The program's worker pool of that many workers (null for 0), made on first
// use and kept across benchmarks; stopped after the last one.
ServiceThreadVector* bench_pool(int workers);

// Least-squares slope of log y over log x, over the pairs with both values
// positive: the exponent of a cost's growth. NaN with fewer than two pairs.
double log_log_slope(const std::vector<double>& x, const std::vector<double>& y);
