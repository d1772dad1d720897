#!/usr/bin/env bash
# Builds the Debian package (esptest_<version>_<arch>.deb) with CPack in build-package/, and checks its desktop entry, metainfo and the package itself.
# Usage: scripts/package.sh [--check]
#   --check  also installs the package with apt-get, starts /usr/bin/esptest offscreen until its
#            first paint, once more with a lab server to deposit to, opens a results file with it, asks xdg-mime what a results file and
#            an ordinary text file are, runs esptest-analyze --help when it is there, and removes
#            the package.
set -euo pipefail
source "$(dirname "$0")/common.sh"

check=
case "${1:-}" in
"") ;;
--check) check=1 ;;
*)
    say "usage: scripts/package.sh [--check]"
    exit 2
    ;;
esac

ensure_packages "${ESP_PACKAGES[@]}" "${ESP_PACKAGE_TOOLS[@]}"
dir="$ROOT/build-package"
# Only the programs: the tests and benchmarks are built and run elsewhere. The optimisation is the
# one every other build uses (-O2; GCC 12 warns falsely at -O3), and CPack strips the debug data.
ESP_BUILD_TYPE=RelWithDebInfo configure_and_build "$dir" \
    -DESP_BUILD_TESTS=OFF -DESP_BUILD_BENCH=OFF
rm -f "$dir"/esptest_*.deb
(cd "$dir" && cpack -G DEB >&2)
deb=$(ls "$dir"/esptest_*.deb)
say "package: $deb"

# Each validator's errors fail the build; its warnings, hints and notes are shown only.
# (appstreamcli exits non-zero on a warning too, and then says "Validation failed": its report is
# read instead. The one warning left is that the component id is not a reverse domain name, as
# the program has no domain.)
desktop-file-validate "$ROOT/packaging/esptest.desktop" >&2
report=$(appstreamcli validate --no-net --no-color "$dir/packaging/esptest.metainfo.xml" || true)
if grep -q '^E:' <<<"$report" || ! grep -qE '^(W|I|E):|Validation was successful' <<<"$report"; then
    printf '%s\n' "$report" >&2
    say "appstreamcli reports errors: the metainfo is not valid"
    exit 1
fi
grep -E '^(W|I|P):' <<<"$report" >&2 || true
say "appstreamcli: metainfo valid (no errors; the warnings and hints above, if any, are shown only)"
report=$(lintian --tag-display-limit 0 "$deb" || true)
[ -z "$report" ] || printf '%s\n' "$report" >&2
if grep -q '^E:' <<<"$report"; then
    say "lintian reports errors"
    exit 1
fi
say "desktop entry, metainfo and package validated"

[ -n "$check" ] || exit 0

# --reinstall: a package of the same version left by an earlier run is replaced all the same.
export DEBIAN_FRONTEND=noninteractive
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
(cd "$dir" && "${sudo[@]}" apt-get install -y -q --reinstall "./$(basename "$deb")" >&2)
removed=
remove() {
    [ -n "$removed" ] && return 0
    removed=1
    "${sudo[@]}" apt-get remove -y -q esptest >&2
}
trap remove EXIT

# The program exits by itself right after its first paint with ESP_QUIT_WHEN_SHOWN set.
work=$(mktemp -d)
(cd "$work" && QT_QPA_PLATFORM=offscreen ESP_QUIT_WHEN_SHOWN=1 timeout 60 /usr/bin/esptest </dev/null >&2)
say "installed esptest started and painted its window"

# The lab client library is installed where the program looks for it, and loaded only for a run
# that deposits (a server that is not there only makes rows wait).
shown=$(cd "$work" && HOME="$work" XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen ESP_QUIT_WHEN_SHOWN=1 \
    LD_DEBUG=files timeout 60 /usr/bin/esptest --deposit 'host=127.0.0.1 port=1 dbname=esptest' \
    </dev/null 2>"$work/loaded")
if [ "$shown" != "painted Form1" ] || ! grep -q 'esptest/esptest-lab.so' "$work/loaded"; then
    say "installed esptest did not load its lab client for a deposit: $shown"
    exit 1
fi
say "installed esptest loaded its lab client for a deposit"

# Results files are a type of their own; other text files stay text/plain, and the program is
# the default for its type only.
# 試行数　 in code page 932 as the program writes it, and as an editor may save it again.
printf '\x8e\x8e\x8d\x73\x90\x94\x81\x40%s\r\n' '20            ' >"$work/kekka.txt"
printf '\xe8\xa9\xa6\xe8\xa1\x8c\xe6\x95\xb0\xe3\x80\x8020\r\n' >"$work/kekka-utf8.txt"
printf '\xff\xfe\x66\x8a\x4c\x88\x70\x65\x00\x30\x32\x00\x30\x00' >"$work/kekka-utf16.txt"
printf 'ordinary notes\n' >"$work/notes.txt"
shown=$(cd "$work" && QT_QPA_PLATFORM=offscreen ESP_QUIT_WHEN_SHOWN=1 timeout 60 /usr/bin/esptest kekka.txt </dev/null)
[ "$shown" = "painted Form3" ] || { say "installed esptest did not open a results file: $shown"; exit 1; }
results_type=$(xdg-mime query filetype "$work/kekka.txt")
utf8_type=$(xdg-mime query filetype "$work/kekka-utf8.txt")
utf16_type=$(xdg-mime query filetype "$work/kekka-utf16.txt")
text_type=$(xdg-mime query filetype "$work/notes.txt")
results_app=$(xdg-mime query default application/x-esptest-results)
text_app=$(xdg-mime query default text/plain)
say "xdg-mime query filetype kekka.txt (a results file): $results_type"
say "xdg-mime query filetype kekka-utf8.txt (saved again as UTF-8): $utf8_type"
say "xdg-mime query filetype kekka-utf16.txt (saved again as UTF-16): $utf16_type"
say "xdg-mime query filetype notes.txt (ordinary text): $text_type"
say "xdg-mime query default application/x-esptest-results: $results_app"
say "xdg-mime query default text/plain: ${text_app:-(none)}"
rm -rf "$work"
if [ "$results_type" != application/x-esptest-results ] || [ "$text_type" != text/plain ] ||
    [ "$utf8_type" != application/x-esptest-results ] ||
    [ "$utf16_type" != application/x-esptest-results ] ||
    [ "$results_app" != esptest.desktop ] || [ "$text_app" = esptest.desktop ]; then
    say "the results file type is not set up as it should be"
    exit 1
fi
if [ -x /usr/bin/esptest-analyze ]; then
    /usr/bin/esptest-analyze --help >/dev/null
    say "installed esptest-analyze --help ran"
fi
remove
if dpkg-query -W -f='${Status}' esptest 2>/dev/null | grep -q 'install ok installed'; then
    say "esptest is still installed after apt-get remove"
    exit 1
fi
say "package installed, started and removed"
