#!/usr/bin/env bash
# Builds (optimised) and runs every benchmark in bench/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export BUILD_DIR="$ROOT/build-bench" BUILD_TYPE=Release
source "$ROOT/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
shopt -s nullglob
for bench in "$BUILD_DIR"/bench/bench_*; do
  # Only the programs: CMake's automoc leaves bench_*_autogen folders beside them.
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_min_time=0.2
done
