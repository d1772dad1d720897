#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says, that every script
# keeps its run bit in git, and that every document's table of contents matches its headings;
# fails on any finding. With --fix, mends all three in place instead.
# Usage: scripts/format.sh [--fix]
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages clang-format python3
cd "$ROOT"

# Scripts are run directly (README, CI), so git must keep their run bit: every tracked file that
# starts with "#!" is mode 100755 (templates, *.in, are configured first and exempt).
not_runnable=()
while IFS= read -r -d '' entry; do
    mode="${entry%% *}"
    path="${entry#*$'\t'}"
    [[ "$mode" = 100755 || "$path" = *.in ]] && continue
    if [ -f "$path" ] && [ "$(head -c 2 -- "$path" | tr -d '\0')" = '#!' ]; then
        not_runnable+=("$path")
    fi
done < <(git ls-files -s -z)
if [ ${#not_runnable[@]} -gt 0 ]; then
    if [ "${1:-}" = --fix ]; then
        git update-index --chmod=+x -- "${not_runnable[@]}"
        chmod +x -- "${not_runnable[@]}"
    else
        say "実行の許可がない（git のモードが 100644 の）スクリプト: ${not_runnable[*]}"
        say "Scripts without their run bit in git: ${not_runnable[*]}"
        say "scripts/format.sh --fix で直せます / scripts/format.sh --fix mends it."
        exit 1
    fi
fi

# Each document's table of contents lists its headings; scripts/toc.py --fix rewrites them.
mapfile -t documents < <(git ls-files -co --exclude-standard -- '*.md')
if [ "${1:-}" = --fix ]; then
    python3 scripts/toc.py --fix "${documents[@]}"
elif ! python3 scripts/toc.py "${documents[@]}"; then
    say "scripts/format.sh --fix で直せます / scripts/format.sh --fix mends it."
    exit 1
fi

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
