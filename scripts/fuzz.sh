#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (plus AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a given time, all at once.
# Usage: scripts/fuzz.sh [seconds per target, default 600] [target...]
# Targets: codepage_marks results_decode results_roundtrip plan_read journal_read (default: all).
# Inputs that break a target are left in build-fuzz/artifacts/<target>/; the corpus grows in
# build-fuzz/corpus/<target>/, seeded from fuzz/corpus/<target>/.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(codepage_marks results_decode results_roundtrip plan_read journal_read)

ensure_packages "${ESP_PACKAGES[@]}" clang libclang-rt-dev
dir="$ROOT/build-fuzz"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DESP_BUILD_FUZZ=ON -DESP_BUILD_TESTS=OFF -DESP_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$flags" >&2
cmake --build "$dir" --parallel "${ESP_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}" >&2

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
    cp -n "$ROOT/fuzz/corpus/$t/"* "$dir/corpus/$t/" 2>/dev/null || true
    say "fuzzing $t for $seconds s (log: $dir/$t.log)"
    # Each target's own pieces for its mutations.
    case "$t" in
    plan_read) dict="$ROOT/fuzz/plan.dict" ;;
    journal_read) dict="$ROOT/fuzz/journal_read.dict" ;;
    *) dict="$ROOT/fuzz/results.dict" ;;
    esac
    "$dir/fuzz/fuzz_$t" "$dir/corpus/$t" -dict="$dict" \
        -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$t/" >"$dir/$t.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    status=0
    wait "${pids[$i]}" || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$t.log" | tail -n1)
    corpus=$(find "$dir/corpus/$t" -type f | wc -l)
    found=$(find "$dir/artifacts/$t" -type f | wc -l)
    printf '%-18s exit %d, %s executions, corpus %d inputs, %d failing inputs\n' \
        "$t" "$status" "${runs:-?}" "$corpus" "$found"
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        failed=1
        tail -n 30 "$dir/$t.log" >&2
    fi
done
exit "$failed"
