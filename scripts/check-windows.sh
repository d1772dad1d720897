#!/usr/bin/env bash
# Checks that the Windows file code still compiles: a syntax-only pass with the MinGW-w64
# compiler over the files that have a Windows side, against this machine's Qt headers. No
# Windows program is built (that needs the official Qt for Windows); this only keeps the code
# from rotting between Windows builds.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages g++-mingw-w64-x86-64-posix qt6-base-dev
cd "$ROOT"
qt=/usr/include/x86_64-linux-gnu/qt6
x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Wno-attributes \
    -DUNICODE -D_UNICODE -Isrc -I"$qt" -I"$qt/QtCore" \
    -I/usr/lib/x86_64-linux-gnu/qt6/mkspecs/linux-g++ \
    src/platform/textfile.cpp src/platform/textfile_windows.cpp src/platform/filestream_windows.cpp \
    src/platform/process.cpp src/platform/process_windows.cpp
say "windows: the file and process code compiles for Windows"
