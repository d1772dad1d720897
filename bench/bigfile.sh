#!/usr/bin/env bash
# Time and peak memory of opening the largest results file the program reads (just under
# 16 MiB: a record of about 4.2 million trials) from the command line, against the program
# started without a file. Offscreen; each run ends once the graph window (or, without a file,
# the trial window) has been painted.
#
#   bench/bigfile.sh [runs]                runs of each, default 3
#   ESP_BUILD_DIR=dir bench/bigfile.sh     build and measure in dir (default build/)
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

RUNS="${1:-3}"
BUILD="${ESP_BUILD_DIR:-$ROOT/build}"
ensure_packages "${ESP_PACKAGES[@]}" python3 time
configure_and_build "$BUILD"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK/kekka.txt" <<'PY'
import random, sys
random.seed(20240501)
limit = 16 * 1024 * 1024
head = "試行数　4194000     的中数　2097000       偶然で出る率　0.5           超能力度2           記録　".encode("cp932")
tail = ("  当たりの反応時間の平均0.65          はずれの反応時間の平均0.7            コメント　よい\r\n"
        "氏名　山田太郎              生年月日　1990/04/01        2026/12/14日  19:10:20時\r\n").encode("cp932")
triplets = [b"oo\x81\x9b", b"ox\x81\x7e", b"xx\x81\x9b", b"xo\x81\x7e"]  # oo○ ox× xx○ xo×
count = (limit - len(head) - len(tail)) // 4
record = b"".join(random.choice(triplets) for _ in range(count))
open(sys.argv[1], "wb").write(head + record + tail)
PY

# Prints "seconds kilobytes" of one run.
measure() {
    ( cd "$WORK" && ESP_QUIT_WHEN_SHOWN=1 QT_QPA_PLATFORM=offscreen \
        /usr/bin/time -f "%e %M" -o "$WORK/time" "$BUILD/src/esptest" "$@" >/dev/null 2>&1 )
    cat "$WORK/time"
}

size=$(stat -c %s "$WORK/kekka.txt")
for _ in $(seq "$RUNS"); do
    read -r idle_s idle_kb < <(measure)
    read -r file_s file_kb < <(measure kekka.txt)
    python3 -c "
size, idle, full = $size, $idle_kb * 1024, $file_kb * 1024
print(f'bigfile: file {size / 2**20:.2f} MiB, {$file_s:.2f} s (idle {$idle_s:.2f} s), '
      f'peak {full / 2**20:.1f} MiB against {idle / 2**20:.1f} MiB idle: '
      f'{(full - idle) / size:.1f} x the file above idle')"
done
