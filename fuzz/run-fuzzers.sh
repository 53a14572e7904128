#!/bin/sh
# Runs every libFuzzer program of a fuzz build for a bounded time, all at once.
# Usage: run-fuzzers.sh <fuzz build folder> [seconds, default 30]
# New inputs go to a work corpus in the build folder; the committed seeds stay as they are.
set -u
build="$1"
seconds="${2:-30}"
here="$(cd "$(dirname "$0")" && pwd)"
status=0
pids=""
for reader in settings_record state_blob user_preset_file preset_xml favorites ui_prefs; do
  work="$build/fuzz/work/$reader"
  mkdir -p "$work"
  "$build/fuzz/fuzz_$reader" -max_total_time="$seconds" -max_len=20000 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz/work/$reader-" "$work" "$here/corpus/$reader" \
    >"$build/fuzz/work/$reader.log" 2>&1 &
  pids="$pids $!:$reader"
done
for entry in $pids; do
  pid="${entry%%:*}"
  reader="${entry#*:}"
  if wait "$pid"; then
    echo "fuzz_$reader: ok"
  else
    echo "fuzz_$reader: FAILED (see $build/fuzz/work/$reader.log)"
    status=1
  fi
done
exit $status
