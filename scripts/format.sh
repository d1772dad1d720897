#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says; fails on any
# finding. With --fix, formats the files in place instead.
# Usage: scripts/format.sh [--fix]
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages clang-format
cd "$ROOT"
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
    say "整形が合っていません。scripts/format.sh --fix で直せます。"
    say "Formatting differs from .clang-format: scripts/format.sh --fix mends it."
    exit 1
fi
say "format: ${#files[@]} files clean"
