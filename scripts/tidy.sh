#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the program's sources; fails on
# any finding. Uses the compile commands of build/ (configured first when missing).
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${ESP_PACKAGES[@]}" clang-tidy
cd "$ROOT"
[ -f build/compile_commands.json ] || configure_and_build "$ROOT/build"
# The Windows side is not built here (scripts/windows.sh cross-builds it for Windows).
mapfile -t files < <(git ls-files -co --exclude-standard -- 'src/*.cpp' ':!src/**/*_windows.cpp')
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet 2>/dev/null |
    tee build/clang-tidy.log
if grep -q -E '(error|warning):' build/clang-tidy.log; then
    say "clang-tidy found problems (above)."
    exit 1
fi
say "tidy: ${#files[@]} files clean"
