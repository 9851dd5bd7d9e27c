#!/usr/bin/env bash
# Builds the Windows programs (software-loader-cli.exe, software-loader.exe) and their tests in build-windows/,
# cross-compiled with mingw-w64; the libraries they need are built once into a cache
# (scripts/windows/windows-deps.sh). Arguments: --target NAME to build only some targets.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/setup.sh
sl_windows_build "$@"
