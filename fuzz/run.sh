#!/usr/bin/env bash
# Runs one fuzz target for a bounded time over its seeds and the corpus kept in the build folder.
# A crash, a leak, a hang or running out of memory fails the run; the input that did it is kept in
# the build folder's fuzz/artifacts/ and becomes a regular test.
# Usage: run.sh TARGET-BINARY NAME SEED-FOLDER WORK-FOLDER [extra libFuzzer options]
set -euo pipefail
bin=$1 name=$2 seeds=$3 work=$4
shift 4
seconds="${KT_FUZZ_SECONDS:-30}"
mkdir -p "$work/corpus/$name" "$work/artifacts"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/$name-" "$@" "$work/corpus/$name" "$seeds/$name"
