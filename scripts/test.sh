#!/usr/bin/env bash
# Builds the tool and all its tests from a fresh clone and runs them: once
# with warnings as errors, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzzers (translation, the command
# line, the file readers, the history, the image reader, the language
# server) for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
passed=0
failed=0
skipped=0
runs_failed=0 # ctest runs that failed, whatever their report says
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Whether the tests passed is ctest's exit status; the totals, for the
# summary only, come from its JUnit report.
run_ctest() {
  local build=$1
  shift
  local report=$PWD/$build/ctest-report.xml
  rm -f "$report"
  if ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 900 \
      --output-junit "$report" "$@"; then
    :
  else
    echo "ctest in $build failed (status $?)"
    runs_failed=$((runs_failed + 1))
  fi
  # The report's first element is the whole run's: <testsuite tests= failures= skipped=>.
  count() { grep -m 1 -oE "(^|[[:space:]])$1=\"[0-9]+\"" "$report" 2>/dev/null | grep -oE '[0-9]+'; }
  local total bad skip
  total=$(count tests) bad=$(count failures) skip=$(count skipped)
  if [ -n "$total" ] && [ -n "$bad" ] && [ -n "$skip" ]; then
    passed=$((passed + total - bad - skip))
    failed=$((failed + bad))
    skipped=$((skipped + skip))
  fi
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

echo "== fuzz translation for ${TKLDR_FUZZ_SECONDS:=45} seconds, the command line for 10, the file readers for ${TKLDR_FUZZ_FILE_SECONDS:=15}, the history for 5"
if command -v clang++ >/dev/null; then
  CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTKLDR_FUZZ=ON \
    -DTKLDR_TESTS=OFF -DTKLDR_WERROR=ON >/dev/null
  cmake --build build/fuzz --target translate_fuzz options_fuzz files_fuzz image_fuzz lsp_fuzz history_fuzz
  # A core built without coverage leaves the fuzzer blind to the translator:
  # every object of the tool's libraries must carry the instrumentation.
  uninstrumented=$(for library in build/fuzz/src/libtkldr_{base,stencil,platform,device,lsp,control}.a \
      build/fuzz/emulator/libtouchpad_emulator.a; do
    nm -A "$library" 2>/dev/null | awk -F: '{ objects[$2] = 1 } /__sanitizer_cov/ { covered[$2] = 1 }
      END { for (o in objects) if (!(o in covered)) print o }'
  done)
  if [ -n "$uninstrumented" ]; then
    echo "fuzz: objects without coverage instrumentation:" $uninstrumented
    failed=$((failed + 1))
  fi
  fuzz() {
    local target=$1 seconds=$2 max_len=$3
    shift 3
    local corpus
    corpus=$(mktemp -d)
    if "build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=5 -max_len="$max_len" \
        -print_final_stats=1 "$corpus" "$@" >"$log" 2>&1; then
      tail -n 3 "$log"
      passed=$((passed + 1))
    else
      tail -n 40 "$log"
      failed=$((failed + 1))
    fi
    rm -rf "$corpus"
  }
  fuzz translate_fuzz "$TKLDR_FUZZ_SECONDS" 40000 tests/fuzz/seeds
  fuzz options_fuzz 10 512 tests/fuzz/options-seeds
  fuzz files_fuzz "$TKLDR_FUZZ_FILE_SECONDS" 33000 tests/fuzz/file_seeds
  fuzz history_fuzz 5 8192 tests/fuzz/history_seeds
  echo "== fuzz the image reader, listing, decompiler and slot extraction for ${TKLDR_IMAGE_FUZZ_SECONDS:=20} seconds"
  fuzz image_fuzz "$TKLDR_IMAGE_FUZZ_SECONDS" 40000 tests/fuzz/image_seeds
  echo "== fuzz the language server's framing and dispatch for ${TKLDR_LSP_FUZZ_SECONDS:=15} seconds"
  # Long enough for a message nested 200,000 levels deep.
  fuzz lsp_fuzz "$TKLDR_LSP_FUZZ_SECONDS" 409600 tests/fuzz/lsp_seeds -dict=tests/fuzz/lsp.dict
else
  echo "fuzz: skipped (no clang++)"
fi

echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$runs_failed" -eq 0 ]
