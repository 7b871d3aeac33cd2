#!/usr/bin/env bash
# Builds the fuzzers with clang 16 (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for KX_FUZZ_SECONDS (60) on its
# corpus: the sample scripts, the stored regression inputs and what earlier
# runs in this build folder kept. The stored inputs are run once each first,
# so a regression fails at once. A crash, a leak, a hang of more than 10 s
# or a failed check fails the run; the input is kept under
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KX_FUZZ_SECONDS:-60}
jobs=${KX_JOBS:-$(nproc)}
targets=(btoken script include format_double)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DKX_FUZZ=ON -DKX_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target kx_fuzzers

for t in "${targets[@]}"; do
  fuzzer=build-fuzz/fuzz/${t}_fuzz
  corpus=build-fuzz/corpus/$t
  artifacts=build-fuzz/artifacts/$t/
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/regressions/"$t"/* script/tests/data/*.pde "$corpus"/
  echo "== $t: stored inputs"
  "$fuzzer" -artifact_prefix="$artifacts" -timeout=10 fuzz/regressions/"$t"/*
  echo "== $t: fuzzing for ${seconds} s"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus"
done
echo "fuzz run: ${#targets[@]} passed, 0 failed"
