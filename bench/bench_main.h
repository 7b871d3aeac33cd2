// What a benchmark program may ask of its entry.
#pragma once

class ServiceThreadVector;

// Registers a clean-up that the entry runs after the last benchmark, while
// the toolkit is still up: worker pools must be stopped then, since a worker
// left waiting at process exit would outlive the toolkit's own state.
void bench_at_end(void (*cleanup)());

// The program's worker pool of that many workers (null for 0), made on first
// use and kept across benchmarks; stopped after the last one.
ServiceThreadVector* bench_pool(int workers);
