#!/usr/bin/env bash
# Builds the Windows version on Debian 12: esptest.exe, esptest-analyze.exe and the tests,
# cross-compiled with MinGW-w64 against a Qt, an ICU, an OpenSSL and a libpq built here from
# Debian's own sources, then a portable zip and an NSIS installer (CPack) in build-windows/.
# Usage: scripts/windows.sh [--check | --find-cache]
#   --check       also runs the tests under Wine, then installs the installer silently into a
#                 Wine prefix and drives the installed program on a private Xvfb (scripts/
#                 windows-check.sh), comparing its results file with a Linux run of the same
#                 trials.
#   --find-cache  prints the folders of the ready builds below, one "PART: FOLDER" line each, and
#                 exits 0 when all are there, 3 when only OpenSSL or libpq is missing (minutes to
#                 build), 1 when Qt/ICU is missing (CI asks this before deciding whether to build).
#
# What the programs are built against takes long to build (Qt and ICU about 20 minutes on 8
# cores, OpenSSL and libpq a few more), so each part is built once into a cache folder of its own
# outside the clone, named after its versions and options:
#   qt-…_icu-…_HASH   Qt, ICU and GoogleTest
#   openssl-…_HASH    OpenSSL's two libraries, for libpq's TLS
#   libpq-…_HASH      libpq, the PostgreSQL client library (its name covers the OpenSSL's)
# For each part, the first of these holding it is used:
#   $ESP_WINDOWS_CACHE, ../shared/windows-cache/ (read only), ~/.cache/esptest-windows/.
# A missing part alone is built, into $ESP_WINDOWS_CACHE or else the last: a machine that has
# Qt/ICU already (a shared read-only cache) builds only OpenSSL and libpq.
set -euo pipefail
source "$(dirname "$0")/common.sh"

mode=build
case "${1:-}" in
"") ;;
--check) mode=check ;;
--find-cache) mode=find ;;
*)
    say "usage: scripts/windows.sh [--check | --find-cache]"
    exit 2
    ;;
esac

ESP_WINDOWS_PACKAGES=(
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    cmake ninja-build make dpkg-dev patch perl python3 file zip
    qt6-base-dev qt6-base-dev-tools libboost-math-dev nlohmann-json3-dev googletest
    nsis wine wine64
)

toolchain="$ROOT/cmake/mingw-w64-x86_64.cmake"
# Built without OpenGL and Direct2D, Qt's windows platform plugin needs this mend (the patch
# says why).
qt_patch="$ROOT/packaging/windows/qt-windows-plugin.patch"

# The host's Qt and ICU decide which sources are fetched, so the Windows build matches them.
installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
source_version() { dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null; }

# What Qt is built with. Only the modules the program and its tests use (Core, Gui, Widgets,
# PrintSupport, Test); no examples or tests of Qt's own. Debian's source drops the tablet
# library, hence no tablet events. The offscreen platform (for the window tests) needs FreeType.
QT_OPTIONS=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DQT_BUILD_MANUAL_TESTS=OFF -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
    -DFEATURE_icu=ON -DFEATURE_tabletevent=OFF
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_direct2d=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_sessionmanager=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_freetype=ON -DFEATURE_fontconfig=OFF
)
# ICU: the two libraries Qt links (common, i18n) and the data. The data is Debian's prebuilt
# archive with everything Qt never asks for taken out: only the code page 932 converter, and the
# locale data of Japanese, English and the root (case mapping, collation for sorting file names,
# time zones).
ICU_OPTIONS=(--disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex)
ICU_KEEP='^(cnvalias\.icu|ibm-943_P15A-2003\.cnv|(uprops|ucase|ubidi|pnames|ulayout|uemoji)\.icu|(nfc|nfkc|nfkc_cf|uts46)\.nrm|(coll/|zone/)?(root|ja|en|pool|res_index)\.res|coll/ucadata\.icu|(likelySubtags|supplementalData|metadata|keyTypeData|numberingSystems|plurals|dayPeriods|icuver|icustd|zoneinfo64|timezoneTypes|metaZones|windowsZones)\.res)$'

# OpenSSL, for libpq's TLS: its two libraries, nothing else. Its compiled-in folders (the
# configuration file that names modules to load, the modules) lie in the installer's folder,
# which only an administrator can change: a build machine's path would point into a folder on C:
# that any user may create, and so into every other user's program.
OPENSSL_PREFIX="C:/Program Files/esptest/openssl"
OPENSSL_OPTIONS=(mingw64 shared no-tests no-engine "--prefix=$OPENSSL_PREFIX" --openssldir=ssl
    --libdir=lib)
# libpq alone, from the host's PostgreSQL source: no readline, zlib or ICU, TLS through that
# OpenSSL. Its prefix is likewise in the installer's folder: the system-wide service file is
# looked for in C:\Program Files\esptest\postgresql\etc, unless PGSYSCONFDIR names another.
LIBPQ_PREFIX="C:/Program Files/esptest/postgresql"
LIBPQ_OPTIONS=(--without-readline --without-zlib --without-icu --with-ssl=openssl
    "--prefix=$LIBPQ_PREFIX" CFLAGS=-O2)

# The source versions of the host's Qt and ICU; empty while they are not installed.
read_versions() {
    qt_version=$(source_version libqt6core6 || true)
    icu_version=$(source_version "$(dpkg-query -W -f='${Package}\n' 'libicu[0-9]*' 2>/dev/null | grep -E '^libicu[0-9]+$' | head -1)" || true)
}
read_versions

# The compiler's package version, from apt when it is not installed yet (--find-cache).
compiler_version() {
    local compiler
    compiler=$(installed_version g++-mingw-w64-x86-64-posix || true)
    [ -n "$compiler" ] || compiler=$(apt-cache policy g++-mingw-w64-x86-64-posix 2>/dev/null |
        sed -n 's/^ *Candidate: //p')
    printf '%s' "$compiler"
}

# Qt's, ICU's and GoogleTest's folder.
cache_key() {
    local recipe
    recipe="qt ${QT_OPTIONS[*]} $(grep -E '^[-+][^-+]' "$qt_patch")|icu ${ICU_OPTIONS[*]} $ICU_KEEP|gcc $(compiler_version)|$(grep -v '^ *#' "$toolchain")"
    printf 'qt-%s_icu-%s_%s' "${qt_version//[^0-9A-Za-z.+-]/_}" "${icu_version//[^0-9A-Za-z.+-]/_}" \
        "$(printf '%s' "$recipe" | sha256sum | cut -c1-12)"
}

# Prints the folder holding a complete build for this key, or nothing.
find_cache() {
    local key="$1" place
    for place in "${ESP_WINDOWS_CACHE:-}" "$ROOT/../shared/windows-cache" \
        "${XDG_CACHE_HOME:-$HOME/.cache}/esptest-windows"; do
        [ -n "$place" ] || continue
        if [ -f "$place/$key/complete" ]; then
            (cd "$place/$key" && pwd)
            return 0
        fi
    done
    return 0
}

# A deb-src entry beside each entry that the host's Qt, ICU, OpenSSL and libpq packages come from
# (same archive, suites, components and key), unless apt can fetch the sources named already.
ensure_sources() { # SOURCE_PACKAGE...
    local out=/etc/apt/sources.list.d/esptest-windows-src uris f
    if apt-get source --print-uris -q "$@" >/dev/null 2>&1; then
        return 0
    fi
    say "ソースを取れるように deb-src を足します / adding deb-src entries for the sources of $*"
    rm -f "$out.sources" "$out.list"
    uris=$(apt-cache policy libqt6core6 "libicu${icu_version%%.*}" libssl-dev libpq-dev 2>/dev/null |
        awk '$1 ~ /^[0-9]+$/ && $2 ~ /^[a-z]+:\/\// { sub(/\/$/, "", $2); print $2 }' | sort -u | tr '\n' ' ')
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v uris=" $uris" 'BEGIN { RS = ""; ORS = "\n\n" }
            {
                wanted = 0; deb = 0; enabled = 1
                n = split($0, lines, "\n")
                for (i = 1; i <= n; i++) {
                    if (lines[i] ~ /^Types:/ && lines[i] ~ /[ \t]deb([ \t]|$)/) deb = 1
                    if (lines[i] ~ /^Enabled:[ \t]*no/) enabled = 0
                    if (lines[i] ~ /^URIs:/) {
                        m = split(lines[i], u, /[ \t]+/)
                        for (j = 2; j <= m; j++) { sub(/\/$/, "", u[j]); if (index(uris, " " u[j] " ")) wanted = 1 }
                    }
                }
                if (!(wanted && deb && enabled)) next
                for (i = 1; i <= n; i++) {
                    if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
                    printf "%s\n", lines[i] > "/dev/stdout"
                }
                printf "\n"
            }' "$f" >>"$out.sources"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v uris=" $uris" '$1 == "deb" {
                uri = ($2 ~ /^\[/) ? $0 : $2
                if ($2 ~ /^\[/) { sub(/^deb[ \t]+\[[^]]*\][ \t]+/, "", uri); split(uri, w, /[ \t]+/); uri = w[1] }
                sub(/\/$/, "", uri)
                if (index(uris, " " uri " ")) { sub(/^deb/, "deb-src"); print }
            }' "$f" >>"$out.list"
    done
    [ -s "$out.sources" ] || rm -f "$out.sources"
    [ -s "$out.list" ] || rm -f "$out.list"
    apt-get update -q >&2
}

# build_cache FOLDER: fetches the sources and builds ICU, Qt and GoogleTest for Windows into
# FOLDER/{icu,qt,gtest}; FOLDER/complete marks it whole. Each step done is noted in the work
# folder beside it, so a build that was stopped goes on where it stopped.
build_cache() {
    local out="$1" work jobs
    jobs=${ESP_WINDOWS_JOBS:-$(nproc)}
    work="$out.work"
    mkdir -p "$work/src"
    done_step() { [ -f "$work/done-$1" ]; }
    mark_step() { touch "$work/done-$1"; }

    if ! done_step sources; then
        ensure_sources qt6-base icu
        say "ソースを取ってきます / fetching sources: qt6-base $qt_version, icu $icu_version"
        rm -rf "$work/src" && mkdir -p "$work/src"
        (cd "$work/src" && apt-get source -q "qt6-base=$qt_version" "icu=$icu_version" >&2)
        (cd "$work/src"/qt6-base-*/ && patch -p1 <"$qt_patch" >&2)
        mark_step sources
    fi
    local qt_src icu_src
    qt_src=$(find "$work/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
    icu_src=$(find "$work/src" -maxdepth 1 -type d -name 'icu-*' | head -1)/source

    # ICU for the build machine first: its tools make the data, and the Windows build needs
    # them. Its own data is never used, so it is not built.
    if ! done_step icu-host; then
        say "ICU (build machine) / ICU for the build machine"
        mkdir -p "$work/icu-host/lib" "$work/icu-host/bin"
        (cd "$work/icu-host" &&
            { [ -f config.status ] || CFLAGS=-O1 CXXFLAGS=-O1 "$icu_src/configure" -q \
                "${ICU_OPTIONS[@]}" >&2; } &&
            for dir in stubdata common i18n tools; do
                make -s -j"$jobs" -C "$dir" >>"$work/icu-host.log" 2>&1 || exit 1
            done &&
            make -s config/icucross.mk config/icucross.inc >>"$work/icu-host.log" 2>&1) ||
            { tail -40 "$work/icu-host.log" >&2; exit 1; }
        mark_step icu-host
    fi

    # The data, trimmed to what Qt uses.
    if ! done_step icu-data; then
        local dat
        dat=$(find "$icu_src/data/in" -maxdepth 1 -name 'icudt*l.dat' | head -1)
        LD_LIBRARY_PATH="$work/icu-host/lib" "$work/icu-host/bin/icupkg" -l "$dat" |
            grep -v -E "$ICU_KEEP" >"$work/icu-remove.txt" || true
        # The package keeps its name: ICU finds its items by it.
        rm -rf "$work/icu-trimmed" && mkdir -p "$work/icu-trimmed"
        LD_LIBRARY_PATH="$work/icu-host/lib" "$work/icu-host/bin/icupkg" -r "$work/icu-remove.txt" \
            "$dat" "$work/icu-trimmed/$(basename "$dat")" >&2
        say "ICU data: $(stat -c %s "$dat") → $(stat -c %s "$work/icu-trimmed/$(basename "$dat")") bytes"
        cp "$work/icu-trimmed/$(basename "$dat")" "$dat"
        mark_step icu-data
    fi

    if ! done_step icu-windows; then
        say "ICU (Windows)"
        rm -rf "$out/icu" && mkdir -p "$work/icu-win"
        (cd "$work/icu-win" &&
            { [ -f config.status ] || "$icu_src/configure" -q --host=x86_64-w64-mingw32 \
                --with-cross-build="$work/icu-host" --prefix="$out/icu" "${ICU_OPTIONS[@]}" \
                --disable-tools --with-data-packaging=library \
                CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
                CFLAGS=-O2 CXXFLAGS=-O2 >&2; } &&
            make -s -j"$jobs" >"$work/icu-win.log" 2>&1 && make -s install >>"$work/icu-win.log" 2>&1) ||
            { tail -40 "$work/icu-win.log" >&2; exit 1; }
        mark_step icu-windows
    fi

    if ! done_step qt; then
        say "Qt $qt_version (Windows)"
        cmake -S "$qt_src" -B "$work/qt-build" -G Ninja -Wno-dev \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DESP_WINDOWS_ROOTS="$out/icu" \
            -DCMAKE_INSTALL_PREFIX="$out/qt" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DICU_ROOT="$out/icu" "${QT_OPTIONS[@]}" >&2
        cmake --build "$work/qt-build" --parallel "$jobs" >&2
        rm -rf "$out/qt"
        cmake --install "$work/qt-build" >&2
        mark_step qt
    fi

    if ! done_step gtest; then
        say "GoogleTest (Windows)"
        rm -rf "$work/gtest-build" "$out/gtest"
        cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja -Wno-dev \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$out/gtest" >&2
        cmake --build "$work/gtest-build" --parallel "$jobs" >&2
        cmake --install "$work/gtest-build" >&2
        mark_step gtest
    fi

    rm -rf "$work"
    cache_key >"$out/complete"
}

# "SOURCE VERSION" of every version of the binary package BINARY that apt knows (installed or in
# an archive), newest first: the sources tried in turn, since an archive may have dropped the
# source of an installed version, or a mirror may lack the newest.
source_candidates() { # BINARY
    local lines=() line i j
    mapfile -t lines < <(apt-cache show "$1" 2>/dev/null | awk -v want="$1" '
        function flush() {
            if (pkg == want && ver != "") print (src == "" ? pkg : src), (sver == "" ? ver : sver)
            pkg = ""; ver = ""; src = ""; sver = ""
        }
        /^Package:/ { pkg = $2 }
        /^Version:/ { ver = $2 }
        /^Source:/ { src = $2; sver = $3; gsub(/[()]/, "", sver) }
        /^$/ { flush() }
        END { flush() }' | sort -u)
    # Newest first in Debian's order: an insertion sort of a handful of lines.
    for ((i = 1; i < ${#lines[@]}; i++)); do
        line=${lines[i]}
        for ((j = i - 1; j >= 0; j--)); do
            dpkg --compare-versions "${lines[j]#* }" lt "${line#* }" || break
            lines[j + 1]=${lines[j]}
        done
        lines[j + 1]=$line
    done
    [ ${#lines[@]} -eq 0 ] || printf '%s\n' "${lines[@]}"
}

recipe_hash() { printf '%s' "$*" | sha256sum | cut -c1-12; }

# The folders of OpenSSL and libpq: the source version, and a hash of the options, the compiler
# and the recipe itself (the build function), so that changing any of them builds anew.
openssl_key() { # VERSION
    printf 'openssl-%s_%s' "${1//[^0-9A-Za-z.+-]/_}" \
        "$(recipe_hash "${OPENSSL_OPTIONS[*]}|gcc $(compiler_version)|$(declare -f build_openssl)")"
}
libpq_key() { # VERSION OPENSSL_FOLDER: libpq is built against that OpenSSL
    printf 'libpq-%s_%s' "${1//[^0-9A-Za-z.+-]/_}" \
        "$(recipe_hash "${LIBPQ_OPTIONS[*]}|gcc $(compiler_version)|$(basename "$2")|$(declare -f build_libpq)")"
}

# build_openssl FOLDER SOURCE: libcrypto and libssl for Windows into FOLDER/{bin,lib,include}.
build_openssl() {
    local out="$1" src="$2" work="$1.work" jobs=${ESP_WINDOWS_JOBS:-$(nproc)}
    rm -rf "$work/build" "$work/stage" "$out" && mkdir -p "$work/build"
    (cd "$work/build" &&
        "$src/Configure" "${OPENSSL_OPTIONS[@]}" --cross-compile-prefix=x86_64-w64-mingw32- \
            CC=gcc-posix &&
        make -s -j"$jobs" build_libs && make -s install_dev DESTDIR="$work/stage/") \
        >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; return 1; }
    # Installed under the Windows prefix inside the staging folder; the DLLs and their import
    # libraries are all that is linked.
    mv "$work/stage/$OPENSSL_PREFIX" "$out"
    rm -f "$out/lib/libcrypto.a" "$out/lib/libssl.a"
}

# build_libpq FOLDER SOURCE OPENSSL_FOLDER: libpq for Windows into FOLDER/{bin,lib,include}.
build_libpq() {
    local out="$1" src="$2" openssl="$3" work="$1.work" jobs=${ESP_WINDOWS_JOBS:-$(nproc)}
    rm -rf "$work/build" "$work/stage" "$out" && mkdir -p "$work/build"
    # The client library alone: its own make builds the parts of src/port and src/common it
    # needs. The headers' install puts the client's headers beside the server's.
    (cd "$work/build" &&
        "$src/configure" -q --host=x86_64-w64-mingw32 "${LIBPQ_OPTIONS[@]}" \
            CC=x86_64-w64-mingw32-gcc-posix CPPFLAGS="-I$openssl/include" \
            LDFLAGS="-L$openssl/lib" &&
        make -s -j"$jobs" -C src/interfaces/libpq &&
        make -s -C src/interfaces/libpq install DESTDIR="$work/stage/" &&
        make -s -C src/include install DESTDIR="$work/stage/") \
        >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; return 1; }
    local staged="$work/stage/$LIBPQ_PREFIX"
    mkdir -p "$out/bin" "$out/lib" "$out/include"
    cp "$staged/bin/libpq.dll" "$out/bin/"
    cp "$staged/lib/libpq.a" "$out/lib/" # the DLL's import library
    find "$staged/include" -maxdepth 1 -type f -exec cp {} "$out/include/" \;
}

# find_part BINARY KEY_FUNCTION [ARGUMENT]: prints the cached folder of the newest source version
# of BINARY's that has one, or nothing.
find_part() {
    local name version found
    while read -r name version; do
        found=$(find_cache "$("$2" "$version" "${3:-}")")
        if [ -n "$found" ]; then
            printf '%s\n' "$found"
            return 0
        fi
    done < <(source_candidates "$1")
    return 0
}

# provide_part PART BINARY KEY_FUNCTION BUILD_FUNCTION [ARGUMENT]: sets part_folder to the cached
# build of PART from the newest source version of BINARY's that is cached or can be fetched,
# building it into the writable cache when it must. ARGUMENT goes to both functions.
provide_part() {
    local part="$1" binary="$2" key_of="$3" build="$4" argument="${5:-}" name version key found
    local work start
    part_folder=
    while read -r name version; do
        key=$("$key_of" "$version" "$argument")
        found=$(find_cache "$key")
        if [ -n "$found" ]; then
            part_folder=$found
            return 0
        fi
        work="$place/$key.work"
        rm -rf "$work" && mkdir -p "$work/src"
        ensure_sources "$name"
        say "ソースを取ってきます / fetching sources: $name $version"
        if ! (cd "$work/src" && apt-get source -q "$name=$version" >"$work/fetch.log" 2>&1); then
            say "$name $version のソースを取れないので、前の版にします / cannot fetch the source of $name $version; trying the version before it"
            rm -rf "$work"
            continue
        fi
        say "$part $version (Windows) → $place/$key"
        start=$(date +%s)
        TIMEFORMAT="$part build: %R s wall, %U s user + %S s system"
        time (
            renice -n 10 -p "$BASHPID" >/dev/null
            "$build" "$place/$key" "$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -1)" \
                "$argument"
        ) || exit 1
        rm -rf "$work"
        printf '%s\n' "$key" >"$place/$key/complete"
        say "$part built in $(($(date +%s) - start)) s"
        part_folder="$place/$key"
        return 0
    done < <(source_candidates "$binary")
    say "$part のソースを取れません / no source of $part could be fetched (for $binary)"
    exit 1
}

# Asked before anything is installed: the versions are the installed Qt's and ICU's.
if [ "$mode" = find ]; then
    [ -n "$qt_version" ] && [ -n "$icu_version" ] || exit 1
    cache=$(find_cache "$(cache_key)")
    [ -n "$cache" ] || exit 1
    printf 'Qt/ICU: %s\n' "$cache"
    openssl=$(find_part libssl-dev openssl_key)
    libpq=
    [ -z "$openssl" ] || libpq=$(find_part libpq-dev libpq_key "$openssl")
    printf 'OpenSSL: %s\nlibpq: %s\n' "${openssl:-(none)}" "${libpq:-(none)}"
    [ -n "$openssl" ] && [ -n "$libpq" ] || exit 3
    exit 0
fi

ensure_packages "${ESP_WINDOWS_PACKAGES[@]}"
read_versions
if [ -z "$qt_version" ] || [ -z "$icu_version" ]; then
    say "Qt と ICU の版が分かりません / cannot tell the installed Qt's and ICU's versions"
    exit 1
fi
# Where missing parts are built.
place=${ESP_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/esptest-windows}
key=$(cache_key)
cache=$(find_cache "$key")
if [ -z "$cache" ]; then
    say "Qt と ICU を Windows 用にビルドします（初回のみ、長くかかります） / building Qt and ICU for Windows into $place/$key (once; this takes long)"
    mkdir -p "$place"
    start=$(date +%s)
    TIMEFORMAT="cache build: %R s wall, %U s user + %S s system"
    # A subshell has every function and variable of this script; it runs at a lower priority.
    time (
        renice -n 10 -p "$BASHPID" >/dev/null
        build_cache "$place/$key"
    )
    cache="$place/$key"
    say "cache built in $(($(date +%s) - start)) s: $cache"
fi
say "Qt/ICU: $cache"
mkdir -p "$place"
provide_part OpenSSL libssl-dev openssl_key build_openssl
openssl=$part_folder
say "OpenSSL: $openssl"
provide_part libpq libpq-dev libpq_key build_libpq "$openssl"
libpq=$part_folder
say "libpq: $libpq"

# The program, its tests and its packages, cross-built against those parts. libpq's folder
# among the roots is where find_package(PostgreSQL) finds it. OpenSSL's is not a root: only
# libpq.dll uses it (the analyzer's own use of libcrypto keeps a thread_local, which MinGW-w64
# destroys in freed memory when a thread ends; see src/analyze/CMakeLists.txt).
dir="$ROOT/build-windows"
mkdir -p "$dir/boost"
# Boost.Math is headers only and the same for every system; only its folder is lent, so that no
# other header of the build machine's can be found.
ln -sfn /usr/include/boost "$dir/boost/boost"
# nlohmann/json (the plan reader's JSON) is headers only too, lent the same way.
mkdir -p "$dir/json"
ln -sfn /usr/include/nlohmann "$dir/json/nlohmann"
cmake -S "$ROOT" -B "$dir" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DESP_WINDOWS_ROOTS="$cache/qt;$cache/icu;$cache/gtest;$libpq" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBoost_INCLUDE_DIR="$dir/boost" -DESP_JSON_INCLUDE_DIR="$dir/json" \
    -DESP_WINDOWS_DLL_DIRS="$cache/qt/bin;$cache/icu/bin;$cache/icu/lib;$openssl/bin;$libpq/bin" \
    -DESP_WARNINGS_AS_ERRORS=ON -DESP_BUILD_BENCH=OFF >&2
# GoogleTest lists each test program's tests by running it (under Wine) as it is built: the Wine
# prefix is made first, so that no listing waits for it.
"$dir/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
cmake --build "$dir" --parallel "${ESP_JOBS:-$(nproc)}" >&2
rm -f "$dir"/esptest-*-windows-x64.exe "$dir"/esptest-*-windows-x64.zip
(cd "$dir" && cpack >&2)
installer=$(ls "$dir"/esptest-*-windows-x64.exe)
zip=$(ls "$dir"/esptest-*-windows-x64.zip)
say "installer: $installer ($(stat -c %s "$installer") bytes)"
say "zip: $zip ($(stat -c %s "$zip") bytes)"

[ "$mode" = check ] || exit 0
exec bash "$ROOT/scripts/windows-check.sh" "$dir" "$installer"
