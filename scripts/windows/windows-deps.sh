#!/usr/bin/env bash
# Builds the libraries the Windows programs link, for x86_64-w64-mingw32, from Debian's own
# source packages (with Debian's patches), at the same versions the Linux build uses:
#   SQLite (one static library from the amalgamation), pugixml, GoogleTest + GoogleMock,
# and copies the header-only CLI11 and nlohmann-json with their CMake files from the -dev
# packages. Everything is static, so the .exe files need no DLLs but the system's.
#
# The result is a prefix in the cache (scripts/windows/windows-deps-common.sh); the script prints it as
# the last line of its output (progress goes to stderr), so
#   prefix=$(scripts/windows/windows-deps.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/setup.sh

source scripts/windows/windows-deps-common.sh

# The libraries built from source, each named by the Debian binary package the Linux build
# uses: its source package and version are the ones fetched.
built_from_source=(libsqlite3-dev libpugixml-dev libgtest-dev)
# Header-only libraries, copied from their installed -dev packages.
header_only=(libcli11-dev nlohmann-json3-dev)

sl_install_missing "${SL_WINDOWS_PACKAGES[@]}" >&2
open_prefix "" "$(manifest_of "${built_from_source[@]}" -- "${header_only[@]}")"

# --- SQLite: the amalgamation is made on the host (it needs tclsh), then one cross compile ----
build_sqlite() {
  local src
  src=$(unpack libsqlite3-dev)
  say "SQLite $(source_version_of libsqlite3-dev)"
  mkdir -p "$work/sqlite-host"
  (cd "$work/sqlite-host" && "$src/configure" --disable-tcl > /dev/null && make -j"$jobs" sqlite3.c > /dev/null)
  # The features Debian's own build turns on (debian/rules), so both programs' records behave alike.
  local features=(
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS
    -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
    -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
    -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1
    -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK
    -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000
  )
  $host-gcc-posix -O2 -fno-strict-aliasing "${features[@]}" -c "$work/sqlite-host/sqlite3.c" \
    -o "$work/sqlite-host/sqlite3.o"
  mkdir -p "$prefix/lib" "$prefix/include"
  $host-ar rcs "$prefix/lib/libsqlite3.a" "$work/sqlite-host/sqlite3.o"
  cp "$work/sqlite-host/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/"
}

# --- pugixml and GoogleTest: their own CMake builds ---------------------------
build_pugixml() {
  local src
  src=$(unpack libpugixml-dev)
  say "pugixml $(source_version_of libpugixml-dev)"
  cmake -S "$src" -B "$work/pugixml-build" "${cross_cmake[@]}" -DPUGIXML_BUILD_TESTS=OFF > /dev/null
  cmake --build "$work/pugixml-build" -j "$jobs" --target install > /dev/null
}

build_googletest() {
  local src
  src=$(unpack libgtest-dev)
  say "GoogleTest $(source_version_of libgtest-dev)"
  cmake -S "$src" -B "$work/googletest-build" "${cross_cmake[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON > /dev/null
  cmake --build "$work/googletest-build" -j "$jobs" --target install > /dev/null
}

# --- CLI11 and nlohmann-json: headers and CMake files as Debian installs them --------------
# Their CMake files find the headers relative to themselves, so the copies point into the prefix.
copy_header_only() {
  say "CLI11 $(package_version libcli11-dev), nlohmann-json $(package_version nlohmann-json3-dev)"
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/CLI /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

build_sqlite
build_pugixml
build_googletest
copy_header_only

close_prefix
