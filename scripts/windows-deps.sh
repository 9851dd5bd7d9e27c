#!/usr/bin/env bash
# Builds the libraries the Windows programs link, for x86_64-w64-mingw32, from Debian's own
# source packages (with Debian's patches), at the same versions the Linux build uses:
#   SQLite (one static library from the amalgamation), pugixml, GoogleTest + GoogleMock,
# and copies the header-only CLI11 and nlohmann-json with their CMake files from the -dev
# packages. Everything is static, so the .exe files need no DLLs but the system's.
#
# The result goes to ~/.cache/software-loader/windows-deps/<key> (SL_WINDOWS_DEPS_CACHE names
# another folder), where <key> comes from the package and compiler versions and this script's
# own text: a second run rebuilds nothing, a changed version or script builds a new prefix.
# Paths inside the prefix (.pc files) are absolute: use it where it was built.
#
# Prints the prefix as the last line of its output (progress goes to stderr), so
#   prefix=$(scripts/windows-deps.sh)
# Sources are fetched with apt from a private deb-src list of the system's own Debian mirrors;
# the system's apt configuration is left alone, and apt checks the archive signatures.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

host=x86_64-w64-mingw32
cache=${SL_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/software-loader/windows-deps}

# The libraries built from source, each named by the Debian binary package the Linux build
# uses: its source package and version are the ones fetched.
built_from_source=(libsqlite3-dev libpugixml-dev libgtest-dev)
# Header-only libraries, copied from their installed -dev packages.
header_only=(libcli11-dev nlohmann-json3-dev)
# The compilers and the Windows headers: a new version of one builds a new prefix.
toolchain=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)

say() { echo "windows-deps: $*" >&2; }

sl_install_missing "${SL_WINDOWS_PACKAGES[@]}" >&2

package_version() { dpkg-query -W -f='${Version}' "$1"; }
source_of() { dpkg-query -W -f='${source:Package}' "$1"; }
source_version_of() { dpkg-query -W -f='${source:Version}' "$1"; }

# --- the key: every version that goes into the prefix, and this script -------
manifest=$(
  for pkg in "${built_from_source[@]}"; do
    echo "source $(source_of "$pkg") $(source_version_of "$pkg")"
  done
  for pkg in "${header_only[@]}" "${toolchain[@]}"; do
    echo "package $pkg $(package_version "$pkg")"
  done
  echo "script $(sha256sum scripts/windows-deps.sh | cut -c1-16)"
)
key=$(sha256sum <<< "$manifest" | cut -c1-16)
prefix=$cache/$key

mkdir -p "$cache"
exec 9> "$cache/.lock"
flock 9  # two builds at once would both fill the same prefix

if [[ -f $prefix/.complete ]]; then
  say "up to date: $prefix"
  echo "$prefix"
  exit 0
fi

start=$SECONDS
say "building into $prefix"
rm -rf "$prefix"
mkdir -p "$prefix"
work=$cache/work-$key
rm -rf "$work"
mkdir -p "$work"
jobs=$(nproc)

# --- sources: apt with a private list of deb-src entries -----------------------
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$cache/sources"
sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$apt_dir/deb-src.sources"
apt_private=(
  -o Dir::Etc::SourceList="$apt_dir/deb-src.sources" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
)
# As root apt hands downloads to its _apt user, who cannot write to a cache in root's home.
[[ $(id -u) -eq 0 ]] && apt_private+=(-o APT::Sandbox::User=root)

# fetch_source SOURCE VERSION: the .dsc and its files in $cache/sources (kept between runs).
fetch_source() {
  local dsc=$cache/sources/${1}_${2#*:}.dsc
  [[ -f $dsc ]] && return 0
  if ! ls "$apt_dir"/lists/*Sources* > /dev/null 2>&1; then
    apt-get "${apt_private[@]}" -qq update >&2
  fi
  if ! (cd "$cache/sources" && apt-get "${apt_private[@]}" -qq source --download-only "$1=$2" >&2); then
    apt-get "${apt_private[@]}" -qq update >&2  # the lists were old
    (cd "$cache/sources" && apt-get "${apt_private[@]}" -qq source --download-only "$1=$2" >&2)
  fi
}

# unpack PACKAGE: the source of PACKAGE, Debian's patches applied, in $work/<source>; prints the folder.
unpack() {
  local src ver
  src=$(source_of "$1")
  ver=$(source_version_of "$1")
  fetch_source "$src" "$ver"
  dpkg-source --no-check -x "$cache/sources/${src}_${ver#*:}.dsc" "$work/$src" > /dev/null
  echo "$work/$src"
}

cross_cmake=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_C_COMPILER=$host-gcc-posix -DCMAKE_CXX_COMPILER=$host-g++-posix -DCMAKE_RC_COMPILER=$host-windres
  -DCMAKE_FIND_ROOT_PATH="/usr/$host;$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF
)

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

echo "$manifest" > "$prefix/versions.txt"
rm -rf "$work"
touch "$prefix/.complete"
say "done in $((SECONDS - start)) s: $prefix"
echo "$prefix"
