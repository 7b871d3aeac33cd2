#!/usr/bin/env bash
# Installs what is missing, builds Kestrix and runs every test.
# Set KX_SANITIZE_RUN=1 to also run the suite built with AddressSanitizer
# and UndefinedBehaviorSanitizer (as CI does).
# Set KX_TSAN_RUN=1 to also run the threaded tests built with
# ThreadSanitizer (as CI does).
# The interactive tests (CTest label gui) run on a virtual X server after
# the rest; without an X server they fail, they never skip.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh

jobs=$(nproc)
# Line tables are enough for the failure reports and keep the test
# programs, each linking most of the tree, small on disk. KX_PRUNE_BUILDS=1
# (CI) removes each build folder once its phase is over.
lines_only=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
prune_build() {
  if [ "${KX_PRUNE_BUILDS:-0}" = 1 ]; then rm -rf "$1"; fi
  echo "== disk after $1: $(df -h . | awk 'NR == 2 {print $4}') free"
}
echo "== disk at start: $(df -h . | awk 'NR == 2 {print $4}') free"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}"
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 300 -LE gui
echo "== normal build and suite done at ${SECONDS} s"

# The X11 backend (the input simulator needs it), software OpenGL, no
# accessibility bus; each test process makes a fresh HOME of its own. The
# tests of one display share its input, so each display runs its tests one
# at a time; the tests are dealt out to several displays side by side.
gui_env=(env GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1)
gui_shards=${KX_GUI_SHARDS:-$(( jobs >= 8 ? 4 : (jobs >= 4 ? 2 : 1) ))}
run_gui_tests() {
  local dir=$1
  shift
  local pids=() i status=0
  # The test lists are brought up to date once, before the displays read
  # them at the same time.
  ctest --test-dir "$dir" -N -L gui >/dev/null
  for ((i = 1; i <= gui_shards; i++)); do
    # Each display looks for a free server number from its own start.
    xvfb-run -a -n $((100 + 10 * i)) -s "-screen 0 1280x1024x24" "${gui_env[@]}" "$@" \
      ctest --test-dir "$dir" -j1 --output-on-failure --timeout 600 -L gui \
      -I "$i,,$gui_shards" >"$dir/gui-shard-$i.log" 2>&1 &
    pids+=($!)
  done
  for ((i = 1; i <= gui_shards; i++)); do
    wait "${pids[i - 1]}" || status=1
    echo "-- display $i of $gui_shards"
    cat "$dir/gui-shard-$i.log"
  done
  return $status
}
run_gui_tests build
echo "== interactive suite done at ${SECONDS} s"
prune_build build

# KX_FUZZ_RUN=1 (CI): each fuzz target of fuzz/ for about a minute on its
# corpus, after the normal suite.
if [ "${KX_FUZZ_RUN:-0}" = 1 ]; then
  KX_JOBS="$jobs" bash fuzz/run.sh
  echo "== fuzz run done at ${SECONDS} s"
  prune_build build-fuzz
fi

# Now and then the leak checker's own tracer dies at a program's end, after
# the test has passed and before anything was checked (on some machines it
# does so every time for programs holding the GL driver's threads); such a
# test runs once more with the address and undefined-behaviour checks but
# without the leak check (scripts/sanitizer_crashes.py tells these apart from
# real failures).
tool_crashes() {
  local pattern
  if ! pattern=$(python3 scripts/sanitizer_crashes.py "$@"); then
    return 1
  fi
  echo "== once more without the leak check, after the leak checker's own crash: $pattern"
  crash_pattern=$pattern
}

if [ "${KX_SANITIZE_RUN:-0}" = 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DKX_BUILD_BENCH=OFF \
    -DKX_SHARED_LIBS=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
  cmake --build build-asan -j"$jobs"
  asan_env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  no_leak_check=(ASAN_OPTIONS=detect_leaks=0:abort_on_error=0)
  # Tests that raise real signals on purpose cannot run under the sanitizers,
  # which install their own handlers.
  status=0
  env "${asan_env[@]}" ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 600 \
    -LE 'signals|gui' 2>&1 | tee build-asan/suite.log || status=$?
  if [ "$status" != 0 ]; then
    tool_crashes build-asan/suite.log || exit 1
    env "${asan_env[@]}" "${no_leak_check[@]}" ctest --test-dir build-asan -j"$jobs" --output-on-failure \
      --timeout 600 -LE 'signals|gui' -R "$crash_pattern"
  fi
  # The interactive tests too; the toolkit's own libraries keep their caches
  # (fonts, themes, the display connection) to the end of the process, so
  # the leak check leaves allocations made inside them aside.
  gui_asan_env=("${asan_env[@]}" LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-gui.supp:print_suppressions=0")
  if ! run_gui_tests build-asan "${gui_asan_env[@]}"; then
    tool_crashes build-asan/gui-shard-*.log || exit 1
    xvfb-run -a -n 150 -s "-screen 0 1280x1024x24" "${gui_env[@]}" "${gui_asan_env[@]}" "${no_leak_check[@]}" \
      ctest --test-dir build-asan -j1 --output-on-failure --timeout 600 -L gui -R "$crash_pattern"
  fi
  echo "== sanitizer suite done at ${SECONDS} s"
  prune_build build-asan
fi

if [ "${KX_TSAN_RUN:-0}" = 1 ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=thread -DKX_BUILD_BENCH=OFF "${lines_only[@]}"
  cmake --build build-tsan -j"$jobs"
  # The threaded tests (label tsan), each run up to three times, since races
  # show only now and then; any report fails the test. Address randomisation
  # is turned off where the system allows it: wide randomisation on recent
  # kernels clashes with the sanitizer's fixed memory layout.
  norandom=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
  TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp second_deadlock_stack=1" \
    "${norandom[@]}" ctest --test-dir build-tsan -j"$jobs" --output-on-failure --timeout 600 \
    -L tsan --repeat until-fail:3
  echo "== ThreadSanitizer run done at ${SECONDS} s"
fi
