#!/usr/bin/env bash
# Builds the tool and all its tests from a fresh clone and runs them: once
# with warnings as errors, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the translation and command-line fuzzers
# for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
passed=0
failed=0
skipped=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run_ctest() {
  local build=$1
  shift
  set +e
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 "$@" 2>&1 | tee "$log"
  set -e
  local line total bad skip
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  skip=$(grep -c '(Skipped)' "$log" || true)
  passed=$((passed + total - bad - skip))
  failed=$((failed + bad))
  skipped=$((skipped + skip))
}

echo "== build with warnings as errors"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTKLDR_WERROR=ON >/dev/null
cmake --build build/test
run_ctest build/test

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTKLDR_WERROR=ON -DTKLDR_SANITIZE=ON >/dev/null
cmake --build build/sanitize
# The QEMU guest runs a static build of its own, so its test runs once, above.
run_ctest build/sanitize -LE hardware

echo "== fuzz translation for ${TKLDR_FUZZ_SECONDS:=45} seconds"
if command -v clang++ >/dev/null; then
  CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTKLDR_FUZZ=ON \
    -DTKLDR_TESTS=OFF -DTKLDR_WERROR=ON >/dev/null
  cmake --build build/fuzz --target translate_fuzz
  corpus=$(mktemp -d)
  if build/fuzz/tests/fuzz/translate_fuzz -max_total_time="$TKLDR_FUZZ_SECONDS" -timeout=5 \
      -max_len=40000 -print_final_stats=1 "$corpus" tests/fuzz/seeds >"$log" 2>&1; then
    tail -n 3 "$log"
    passed=$((passed + 1))
  else
    tail -n 40 "$log"
    failed=$((failed + 1))
  fi
  rm -rf "$corpus"
  cmake --build build/fuzz --target options_fuzz
  corpus=$(mktemp -d)
  if build/fuzz/tests/fuzz/options_fuzz -max_total_time=10 -timeout=5 -max_len=512 \
      -print_final_stats=1 "$corpus" tests/fuzz/options-seeds >"$log" 2>&1; then
    tail -n 3 "$log"
    passed=$((passed + 1))
  else
    tail -n 40 "$log"
    failed=$((failed + 1))
  fi
  rm -rf "$corpus"
  echo "== fuzz the image reader, listing, decompiler and slot extraction for ${TKLDR_IMAGE_FUZZ_SECONDS:=20} seconds"
  cmake --build build/fuzz --target image_fuzz
  corpus=$(mktemp -d)
  if build/fuzz/tests/fuzz/image_fuzz -max_total_time="$TKLDR_IMAGE_FUZZ_SECONDS" -timeout=5 \
      -max_len=40000 -print_final_stats=1 "$corpus" tests/fuzz/image_seeds >"$log" 2>&1; then
    tail -n 3 "$log"
    passed=$((passed + 1))
  else
    tail -n 40 "$log"
    failed=$((failed + 1))
  fi
  rm -rf "$corpus"
else
  echo "fuzz: skipped (no clang++)"
fi

echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
