#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${ESP_PACKAGES[@]}"
configure_and_build "$ROOT/build"
cd "$ROOT/build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
