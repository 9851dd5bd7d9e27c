#!/usr/bin/env bash
# Shared set-up for ./run and ./test: install the Debian packages that are
# missing (only then touching apt), so a fresh Debian 12 machine needs nothing else.
set -euo pipefail

# What building and running the programs needs (./run installs these only).
SL_BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config      # build
  ccache                                # compiler cache: a second build is quick
  libcli11-dev                          # command-line option parsing
  nlohmann-json3-dev                    # the CLI's --json output
  libpugixml-dev                        # Config.xml reader
  libsqlite3-dev                        # production records file
  libssl-dev                            # unit ids' and job fingerprints' SHA-256 (OpenSSL)
  libpq-dev                             # the line's records server (client library)
  libwxgtk3.2-dev                       # the desktop program
  scdoc man-db                          # manual pages: built from docs/man/, read with man -l
)

# What the tests and checks need besides (./test).
SL_TEST_PACKAGES=(
  libgtest-dev libgmock-dev             # unit tests
  postgresql-15                         # a real records server for its tests
  xvfb xauth                            # window tests without a screen
  socat lrzsz                           # benchmark peers (YMODEM/ZMODEM over a pty pair)
  imagemagick                           # screenshots of the window under Xvfb
  chromium                              # the records report opened in a real browser (tests/browser/)
  clang libclang-rt-14-dev              # libFuzzer targets under fuzz/
  dpkg-dev lintian                      # the Debian package: dpkg-shlibdeps, then checked
  desktop-file-utils appstream          # validate the .desktop and AppStream files
)
SL_PACKAGES=("${SL_BUILD_PACKAGES[@]}" "${SL_TEST_PACKAGES[@]}")

# The Windows programs: cross-built with mingw-w64, tested under Wine (scripts/windows/windows-deps.sh
# builds their libraries from Debian's sources: dpkg-source unpacks them, tclsh makes SQLite's
# amalgamation; the header-only ones are copied from the -dev packages above).
SL_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64
  dpkg-dev tcl make
  cmake ninja-build ccache
  libsqlite3-dev libpugixml-dev libgtest-dev libcli11-dev nlohmann-json3-dev
  libwxgtk3.2-dev libpng-dev libjpeg62-turbo-dev libz-mingw-w64-dev   # the window's wxWidgets
  nsis zip unzip groff-base             # the setup program and the portable .zip (checked with unzip)
  xvfb xauth imagemagick                # the window under Wine without a screen
)

# sl_install_missing [PACKAGE...]: the packages named, else SL_BUILD_PACKAGES.
sl_install_missing() {
  local wanted=("$@")
  ((${#wanted[@]})) || wanted=("${SL_BUILD_PACKAGES[@]}")
  local missing=()
  local pkg
  for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Compiles go through ccache when it is installed. Its cache stays outside the tree (ccache's
# default, ~/.cache/ccache, unless CCACHE_DIR names another), and paths are taken relative to
# the checkout, so a second run, and another clone of the same sources, compile little.
# The precompiled headers need the two time/definition sloppinesses; a fresh clone's new
# file times need the other two.
sl_use_compiler_cache() {
  if command -v ccache > /dev/null; then
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache  # build folders configured by other scripts
  else
    unset CMAKE_CXX_COMPILER_LAUNCHER
  fi
}

# sl_build PRESET [--target T]... [cmake args...]: configure with the CMakePresets.json preset
# (the arguments apply to an existing build folder too) and build with Ninja: the targets
# named, else the preset's.
sl_build() {
  local preset=$1; shift
  local targets=()
  while [[ $# -gt 0 && $1 == --target ]]; do targets+=(--target "$2"); shift 2; done
  sl_use_compiler_cache
  local dir
  dir=$(sl_preset_dir "$preset")
  if [[ ! -f $dir/build.ninja ]]; then
    cmake --preset "$preset" "$@"
  else
    cmake --preset "$preset" "$@" > /dev/null
  fi
  cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
}

# sl_preset_dir PRESET: the build folder of the configure preset PRESET.
sl_preset_dir() {
  case $1 in
    release | run) echo build ;;
    *) echo "build-$1" ;;
  esac
}

# sl_windows_build [--target T]...: the Windows programs (the window too) and their tests,
# cross-built in build-windows/ (libraries from scripts/windows/windows-deps.sh, wxWidgets from
# scripts/windows/windows-deps-wx.sh; their first build takes minutes, wxWidgets about 20, later runs
# find them in the cache).
sl_windows_build() {
  local deps wx
  deps=$(scripts/windows/windows-deps.sh)
  wx=$(scripts/windows/windows-deps-wx.sh)
  # What was found in other prefixes (a new version, or a cleared cache) is forgotten.
  if [[ -f build-windows/CMakeCache.txt && $(cat build-windows/windows-deps.txt 2> /dev/null) != "$deps $wx" ]]; then
    rm build-windows/CMakeCache.txt
  fi
  mkdir -p build-windows
  echo "$deps $wx" > build-windows/windows-deps.txt
  SL_WINDOWS_DEPS=$deps SL_WINDOWS_WX=$wx sl_build windows "$@"
}
