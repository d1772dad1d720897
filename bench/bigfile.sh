#!/usr/bin/env bash
# `esptest FILE` on the largest files the program reads (just under 16 MiB), from the start of
# the process to the first paint of the graph window, over a table of the worst contents a file
# can hold, against a plain results file of the same size. Offscreen; the cases take turns in
# every round, so all of them see the same load. Prints, per case, the median time, its ratio to
# the plain record (the figure: at most 2 for every case) and the median peak memory.
#
#   bench/bigfile.sh [rounds]               rounds of every case, default 3
#   ESP_BUILD_DIR=dir bench/bigfile.sh      build and measure in dir (default build/)
#   ESP_EXECUTABLE=path bench/bigfile.sh    measure that program instead (an older build)
#   ESP_TIMEOUT=seconds                     a run taking longer is stopped and shown as "> N s"
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

ROUNDS="${1:-3}"
BUILD="${ESP_BUILD_DIR:-$ROOT/build}"
TIMEOUT="${ESP_TIMEOUT:-120}"
ensure_packages "${ESP_PACKAGES[@]}" python3 time
if [ -z "${ESP_EXECUTABLE:-}" ]; then
    configure_and_build "$BUILD"
    ESP_EXECUTABLE="$BUILD/src/esptest"
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The files: each as close under 16 MiB as its unit allows.
python3 - "$WORK" <<'PY'
import os, random, sys
folder = sys.argv[1]
limit = 16 * 1024 * 1024
rng = random.Random(20240501)

def fill(unit_bytes, count=None):
    return unit_bytes * (count if count is not None else limit // len(unit_bytes))

def record():
    head = "試行数　4194000     的中数　2097000       偶然で出る率　0.5           超能力度2           記録　".encode("cp932")
    tail = ("  当たりの反応時間の平均0.65          はずれの反応時間の平均0.7            コメント　よい\r\n"
            "氏名　山田太郎              生年月日　1990/04/01        2026/12/14日  19:10:20時\r\n").encode("cp932")
    triplets = [b"oo\x81\x9b", b"ox\x81\x7e", b"xx\x81\x9b", b"xo\x81\x7e"]  # oo○ ox× xx○ xo×
    count = (limit - len(head) - len(tail)) // 4
    return head + b"".join(rng.choice(triplets) for _ in range(count)) + tail

def mixed_line_ends():
    ends = [b"\r\n", b"\n", b"\r", b"\n\r"]
    out = bytearray()
    while len(out) < limit - 2:
        out += rng.choice(ends)
    return bytes(out[:limit])

def controls():  # every C0 control but the line ends, and DEL
    pool = bytes([b for b in range(1, 32) if b not in (10, 13)] + [127])
    return bytes(rng.choice(pool) for _ in range(limit))

def prose():  # Japanese sentences in one paragraph of 8 million characters
    sentences = ["今日は晴れていたので、記録をつけながら長い時間をかけて試行を続けました。",
                 "被験者は「○」と「×」のどちらが出るかを、点滅が止まる前に当てようとしました。",
                 "結果は偶然と見分けがつかないこともあれば、そうでないこともあります。"]
    text = []
    size = 0
    while size < limit - 200:
        s = rng.choice(sentences).encode("cp932")
        text.append(s)
        size += len(s)
    return b"".join(text)

def invalid():  # bytes no encoding reads: stray lead and trail bytes of code page 932 and UTF-8
    pool = bytes(range(0x80, 0x100))
    return bytes(rng.choice(pool) for _ in range(limit))

cases = {
    "record": record(),
    "crlf": fill(b"\r\n"),
    "lf": fill(b"\n"),
    "cr": fill(b"\r"),
    "mixed-ends": mixed_line_ends(),
    "nul": fill(b"\0"),
    "controls": controls(),
    "long-line": fill(b"a"),
    "prose": prose(),
    "invalid": invalid(),
}
for name, data in cases.items():
    assert len(data) <= limit, name
    with open(os.path.join(folder, name + ".txt"), "wb") as f:
        f.write(data)
print(" ".join(cases))
PY
CASES=(record crlf lf cr mixed-ends nul controls long-line prose invalid)

# Appends "seconds kilobytes" of one run of a case to its results file. The program says which
# window it painted first: the graph window ("Form3") shows the file; anything else would time
# something else, and stops the benchmark. (Builds before that report print nothing.)
measure() {
    local case="$1" status=0
    ( cd "$WORK" && ESP_QUIT_WHEN_SHOWN=1 QT_QPA_PLATFORM=offscreen \
        /usr/bin/time -f "%e %M" -o "$WORK/time" timeout "$TIMEOUT" "$ESP_EXECUTABLE" "$case.txt" \
        >"$WORK/painted" 2>/dev/null ) || status=$?
    if [ "$status" -ne 0 ]; then
        echo "timeout 0" >>"$WORK/$case.runs"
    elif [ -s "$WORK/painted" ] && [ "$(cat "$WORK/painted")" != "painted Form3" ]; then
        say "bigfile: $case.txt did not show in the graph window: $(cat "$WORK/painted")"
        exit 1
    else
        tail -n1 "$WORK/time" >>"$WORK/$case.runs"
    fi
}

for round in $(seq "$ROUNDS"); do
    # Each round starts one case later, so no case always runs first.
    for i in "${!CASES[@]}"; do
        measure "${CASES[$(((i + round) % ${#CASES[@]}))]}"
    done
done

python3 - "$WORK" "$TIMEOUT" "${CASES[@]}" <<'PY'
import os, statistics, sys
folder, timeout, cases = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
def runs(case):
    rows = [line.split() for line in open(os.path.join(folder, case + ".runs"))]
    times = [timeout * 10 if r[0] == "timeout" else float(r[0]) for r in rows]
    kb = [float(r[1]) for r in rows if r[0] != "timeout"]
    return statistics.median(times), (statistics.median(kb) if kb else None)
plain, _ = runs("record")
print(f"{'case':<12} {'size MiB':>8} {'first paint s':>14} {'÷ record':>9} {'peak MiB':>9}")
worst = 0
for case in cases:
    t, kb = runs(case)
    size = os.path.getsize(os.path.join(folder, case + ".txt")) / 2**20
    # A case that ran out of time is shown as at least the time it had.
    slow = t > timeout
    shown = f"> {timeout:.0f}" if slow else f"{t:.2f}"
    ratio = (timeout if slow else t) / plain
    worst = max(worst, ratio)
    peak = f"{kb / 1024:.1f}" if kb else "-"
    print(f"{case:<12} {size:8.2f} {shown:>14} {('> ' if slow else '') + f'{ratio:.2f}':>9} {peak:>9}")
print(f"bigfile: worst case / plain record = {worst:.2f} (goal: at most 2)")
PY
