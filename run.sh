#!/usr/bin/env bash
# Installs what is missing, builds the batch program Kestrix8n and runs it.
#
#   ./run.sh                      the sample script, solved, in a run folder
#                                 of its own (build/run/), where its output
#                                 files stay
#   ./run.sh [SWITCHES] SCRIPT    another script, from the current folder
#
# The exit status is the program's: 0 when the run reached its end.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")"
top=$PWD
bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j"$jobs" --target Kestrix8n

if [ $# -eq 0 ]; then
  mkdir -p build/run
  cp script/tests/data/plane_2d.pde build/run/
  cd build/run
  set -- plane_2d.pde
else
  cd "$caller"
fi
echo "Running: Kestrix8n $*"
status=0
"$top/build/bin/Kestrix8n" "$@" || status=$?
echo "Kestrix8n exit status: $status"
exit "$status"
