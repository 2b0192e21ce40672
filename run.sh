#!/usr/bin/env bash
# Installs what is missing, builds Vindaro and starts the widget.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINDARO_TESTS=OFF >/dev/null
cmake --build build --target vindaro -j"$(nproc)"
exec build/vindaro
