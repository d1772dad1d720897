#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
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
configure_and_build "$dir" -DESP_WARNINGS_AS_ERRORS=ON "${extra[@]}"
cd "$dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
