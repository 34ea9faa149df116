#!/usr/bin/env bash
# Runs a command with the private test scheduler up, e.g. tests/cups/run.sh ctest -R tst_print
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CUPS_DIR="$(mktemp -d /tmp/kt-cups.XXXXXX)"
trap '"$HERE/scheduler.sh" stop "$CUPS_DIR"' EXIT
"$HERE/scheduler.sh" start "$CUPS_DIR"
source "$CUPS_DIR/env"
unset PRINTER LPDEST
"$@"
