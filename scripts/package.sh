#!/usr/bin/env bash
# Builds the Debian package (esptest_<version>_<arch>.deb) with CPack in build-package/, and checks its desktop entry, metainfo and the package itself.
# Usage: scripts/package.sh [--check]
#   --check  also installs the package with apt-get, starts /usr/bin/esptest offscreen until its
#            first paint, runs esptest-analyze --help when it is there, and removes the package.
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
ESP_BUILD_TYPE=RelWithDebInfo configure_and_build "$dir" -DESP_WARNINGS_AS_ERRORS=ON \
    -DESP_BUILD_TESTS=OFF -DESP_BUILD_BENCH=OFF
rm -f "$dir"/esptest_*.deb
(cd "$dir" && cpack -G DEB >&2)
deb=$(ls "$dir"/esptest_*.deb)
say "package: $deb"

# Each validator's errors fail the build; its warnings, hints and notes are shown only.
# (appstreamcli exits non-zero on a warning too, so its report is read instead; the one warning
# left is that the component id is not a reverse domain name, as the program has no domain.)
desktop-file-validate "$ROOT/packaging/esptest.desktop" >&2
report=$(appstreamcli validate --no-net --no-color "$dir/packaging/esptest.metainfo.xml" || true)
printf '%s\n' "$report" >&2
if grep -q '^E:' <<<"$report" || ! grep -qE '^(W|I|E):|Validation was successful' <<<"$report"; then
    say "appstreamcli reports errors"
    exit 1
fi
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
(cd "$work" && QT_QPA_PLATFORM=offscreen ESP_QUIT_WHEN_SHOWN=1 timeout 60 /usr/bin/esptest </dev/null)
rm -rf "$work"
say "installed esptest started and painted its window"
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
