#!/usr/bin/env bash
# Installs what is missing, builds Tavrino and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINO_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/src/tavrino
