#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest. It builds in build/, which
# tidy.sh and the benchmark scripts share with the same flags (run.sh builds in build-run/ and
# never touches it). ESP_JOBS caps the parallel compile jobs and tests.
# Usage: scripts/test.sh [--sanitize]
#   --sanitize  builds in build-sanitize/ with AddressSanitizer (leaks included) and
#               UndefinedBehaviorSanitizer, and fails on any report.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dir="$ROOT/build"
extra=()
case "${1:-}" in
"") ;;
--sanitize)
    dir="$ROOT/build-sanitize"
    extra=(-DESP_BUILD_BENCH=OFF
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
    ;;
*)
    say "usage: scripts/test.sh [--sanitize]"
    exit 2
    ;;
esac

ensure_packages "${ESP_PACKAGES[@]}" "${ESP_TEST_PACKAGES[@]}"
configure_and_build "$dir" "${extra[@]}"
cd "$dir"
ctest --output-on-failure --parallel "${ESP_JOBS:-$(nproc)}" --timeout 300
