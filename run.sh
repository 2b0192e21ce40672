#!/usr/bin/env bash
# Installs what is missing, builds Vindaro, its song service and the demo tunes, and starts the
# widget. The widget starts the song service itself (on ~/Music, or the demo tunes when that
# holds no songs) unless one already answers on 127.0.0.1:24780, and the service ends with it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINDARO_TESTS=OFF >/dev/null
cmake --build build --target vindaro vindaro-songs vindaro-demo-songs -j"$(nproc)"
exec build/vindaro
