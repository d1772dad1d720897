#!/usr/bin/env bash
# Start-up time and peak memory of the program against two bare Qt programs, all on a private
# Xvfb: one showing an empty window, and the fair baseline, one showing a window with one
# Japanese label in the substitute font (a Japanese font is loaded and drawn by any such window). With ESP_QUIT_WHEN_SHOWN set, each program exits as soon as
# its window has been painted once, so a run lasts from launch to the first shown frame.
#
#   bench/startup.sh [runs]                runs per program, default 15; the first is a warm-up
#   ESP_BUILD_DIR=dir bench/startup.sh     build and measure in dir (default build/)
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

RUNS="${1:-15}"
BUILD="${ESP_BUILD_DIR:-$ROOT/build}"

if ! [[ "$RUNS" =~ ^[0-9]+$ ]] || [ "$RUNS" -lt 2 ]; then
    say "usage: $0 [runs]   (at least 2: the first run of each program is discarded)"
    exit 2
fi

ensure_packages "${ESP_PACKAGES[@]}" xvfb xauth python3
configure_and_build "$BUILD"

WORK="$(mktemp -d)"
XVFB_PID=""
cleanup() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# Xvfb writes the display number it picked to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$WORK/display" \
    >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { cat "$WORK/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$WORK/display" ] || { say "Xvfb did not start"; exit 1; }

# The runs are timed here rather than under /usr/bin/time or timeout: on a slow machine each
# extra exec costs 10 ms or more, which would be added to both programs and pull the ratio
# towards 1. wait4() gives the same peak RSS that /usr/bin/time -v prints.
python3 - "$RUNS" "$WORK" ":$(tr -d '[:space:]' <"$WORK/display")" \
    "$BUILD/bench/bareqt" "$BUILD/src/esptest" <<'EOF'
import os, shutil, signal, statistics, sys, tempfile, time

runs, work, display = int(sys.argv[1]), sys.argv[2], sys.argv[3]
programs = {"bareqt": [sys.argv[4]], "bareqt --label": [sys.argv[4], "--label"],
            "esptest": [sys.argv[5]]}
# Goals against the label: the program is to start as fast as any window showing Japanese text,
# and to take little more memory.
time_target, memory_target = 1.05, 1.15
env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", ESP_QUIT_WHEN_SHOWN="1")
child = 0


def kill_child(*_):
    os.kill(child, signal.SIGKILL)


signal.signal(signal.SIGALRM, kill_child)


# One run in a fresh empty folder: milliseconds from launch to exit, and peak RSS in KiB.
def run(name):
    global child
    folder = tempfile.mkdtemp(dir=work)
    log = os.path.join(work, "output.txt")
    os.chdir(folder)
    with open(log, "wb") as out:
        to_log = [(os.POSIX_SPAWN_DUP2, out.fileno(), 1), (os.POSIX_SPAWN_DUP2, out.fileno(), 2)]
        start = time.perf_counter_ns()
        child = os.posix_spawn(programs[name][0], programs[name], env, file_actions=to_log)
        signal.alarm(60)
        _, status, usage = os.wait4(child, 0)
        end = time.perf_counter_ns()
        signal.alarm(0)
    os.chdir(work)
    shutil.rmtree(folder)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.stderr.write(f"{name} failed (status {status}):\n{open(log, errors='replace').read()}")
        sys.exit(1)
    return (end - start) / 1e6, usage.ru_maxrss


load_before = os.getloadavg()
times = {name: [] for name in programs}
peaks = {name: [] for name in programs}
# Interleaved, the order swapped every round, so that both see the same machine load.
for n in range(runs):
    for name in (list(programs) if n % 2 == 0 else reversed(programs)):
        elapsed, kib = run(name)
        if n > 0:
            times[name].append(elapsed)
            peaks[name].append(kib)

load_after = os.getloadavg()
ms = {name: statistics.median(times[name]) for name in programs}
mib = {name: statistics.median(peaks[name]) / 1024 for name in programs}
print(f"launch to first painted window; medians of {runs - 1} runs each after a warm-up")
print("load average " + " ".join(f"{x:.2f}" for x in load_before) + " before, " +
      " ".join(f"{x:.2f}" for x in load_after) + " after")
print()
print(f"{'program':<24}{'start-up ms':>12}{'(min-max)':>16}{'peak RSS MiB':>15}")
for name in programs:
    spread = f"({min(times[name]):.0f}-{max(times[name]):.0f})"
    print(f"{name:<24}{ms[name]:>12.1f}{spread:>16}{mib[name]:>15.1f}")
verdict = lambda ratio, target: "meets" if ratio <= target else "MISSES"
for base in ("bareqt", "bareqt --label"):
    time_ratio = ms["esptest"] / ms[base]
    rss_ratio = mib["esptest"] / mib[base]
    print(f"{'esptest/' + base:<24}{time_ratio:>12.3f}{'':>16}{rss_ratio:>15.3f}")
print(f"{f'goal <= {time_target}, {memory_target}':<24}{verdict(time_ratio, time_target):>12}"
      f"{'':>16}{verdict(rss_ratio, memory_target):>15}   (against the label)")
print()
print(f"startup: time ratio {time_ratio:.2f}, memory ratio {rss_ratio:.2f} "
      "(against a bare window with one Japanese label)")
EOF
