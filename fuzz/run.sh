#!/usr/bin/env bash
# Builds the fuzzers with clang 16 (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer), runs one whole steady solve of Kestrix8n built
# the same way (any sanitizer report fails it), and runs the fuzzers side by
# side for KX_FUZZ_SECONDS
# (60), each on its corpus: the sample scripts, the stored regression inputs
# and what earlier runs in this build folder kept. The stored inputs are run once each first:
# a crash, a leak, a hang of more than 10 s or a failed check on one of them
# fails the run. What the timed fuzzing finds anew (kept under
# build-fuzz/artifacts/) is reported with its log and listed at the end, but
# fails the run only with KX_FUZZ_STRICT=1: a new finding depends on the
# machine and the luck of the run, and CI must give the same answer for the
# same tree. A finding, once mended, goes into fuzz/regressions/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KX_FUZZ_SECONDS:-60}
jobs=${KX_JOBS:-$(nproc)}
targets=(btoken script include format_double table_file transfer_file dxf_file obj_file draw_list)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DKX_FUZZ=ON -DKX_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target kx_fuzzers

logs=build-fuzz/logs
mkdir -p "$logs"
# Runs one fuzzer step with its output in a log; on failure shows its end.
run_logged() {
  local log=$1
  shift
  if ! "$@" > "$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz run failed: $* (log: $log)"
    exit 1
  fi
}

# The stored inputs of every target first, one target after another; then
# the timed fuzzing of all targets at once (at most $jobs at a time), so the
# run takes about one fuzzing period however many targets there are.
for t in "${targets[@]}"; do
  fuzzer=build-fuzz/fuzz/${t}_fuzz
  corpus=build-fuzz/corpus/$t
  artifacts=build-fuzz/artifacts/$t/
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/regressions/"$t"/* script/tests/data/*.pde "$corpus"/
  echo "== $t: stored inputs"
  run_logged "$logs/$t-stored.log" "$fuzzer" -artifact_prefix="$artifacts" -timeout=10 \
    fuzz/regressions/"$t"/*
done

# The fuzz targets stop at the parse: one whole steady solve of the batch
# program built the same way (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer), so that a report from meshing, assembly, the solvers or the
# plots fails the run. It links what the fuzzers already built.
echo "== Kestrix8n: one steady solve under the sanitizers"
run_logged "$logs/solve-build.log" cmake --build build-fuzz -j"$jobs" --target Kestrix8n
program=$PWD/build-fuzz/bin/Kestrix8n
solve=build-fuzz/solve
rm -rf "$solve"
mkdir -p "$solve/home"
cp script/tests/data/plane_2d.pde "$solve"/
status=0
(cd "$solve" && HOME="$PWD/home" ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$program" -S plane_2d.pde) \
  > "$logs/solve.log" 2>&1 || status=$?
if [ "$status" != 0 ] || grep -qE 'runtime error|Sanitizer' "$logs/solve.log" ||
   ! grep -q -- '--DONE--' "$logs/solve.log"; then
  tail -n 80 "$logs/solve.log"
  echo "sanitized steady solve failed (log: $logs/solve.log)"
  exit 1
fi

# Fuzzes one target for the period; its status goes to a file of its own.
fuzz_one() {
  local t=$1
  local dict=()
  if [ "$t" = script ] || [ "$t" = include ]; then dict=(-dict=fuzz/script.dict); fi
  local status=0
  build-fuzz/fuzz/"${t}"_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/artifacts/"$t"/ -print_final_stats=1 "${dict[@]}" \
    build-fuzz/corpus/"$t" > "$logs/$t.log" 2>&1 || status=$?
  echo "$status" > "$logs/$t.status"
}

echo "== fuzzing ${#targets[@]} targets for ${seconds} s"
running=0
for t in "${targets[@]}"; do
  rm -f "$logs/$t.status"
  fuzz_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

findings=()
for t in "${targets[@]}"; do
  echo "== $t"
  if [ "$(cat "$logs/$t.status" 2>/dev/null || echo 1)" = 0 ]; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$logs/$t.log" || true
  else
    tail -n 80 "$logs/$t.log"
    echo "NEW FUZZ FINDING in $t: input kept in build-fuzz/artifacts/$t/ (log: $logs/$t.log)"
    findings+=("$t")
  fi
done
if [ ${#findings[@]} -gt 0 ]; then
  echo "fuzz run: stored inputs of ${#targets[@]} targets passed; new findings in: ${findings[*]}"
  if [ "${KX_FUZZ_STRICT:-0}" = 1 ]; then exit 1; fi
else
  echo "fuzz run: ${#targets[@]} passed, 0 failed"
fi
