#!/usr/bin/env bash
# Shared by the scripts that build the Windows programs' libraries from Debian's own source
# packages (scripts/windows/windows-deps.sh, scripts/windows/windows-deps-wx.sh): the cache, the private apt
# source list, unpacking with Debian's patches, and a prefix per set of versions.
#
# A prefix lives in ~/.cache/software-loader/windows-deps/<name><key> (SL_WINDOWS_DEPS_CACHE
# names another folder), where <key> comes from the versions that go into it and the text of
# the scripts that build it: a second run rebuilds nothing, a changed version or script builds
# a new prefix. Paths inside a prefix (.pc files, wx-config) are absolute: use it where it was built.
# Sources are fetched with apt from a private deb-src list of the system's own Debian mirrors;
# the system's apt configuration is left alone, and apt checks the archive signatures.

# A failed step inside $(...) fails the script too.
shopt -s inherit_errexit

host=x86_64-w64-mingw32
cache=${SL_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/software-loader/windows-deps}
# The compilers and the Windows headers: a new version of one builds new prefixes.
toolchain=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)

say() { echo "$(basename "$0" .sh): $*" >&2; }

package_version() { dpkg-query -W -f='${Version}' "$1"; }
source_of() { dpkg-query -W -f='${source:Package}' "$1"; }
source_version_of() { dpkg-query -W -f='${source:Version}' "$1"; }

# manifest_of BUILT_FROM_SOURCE... -- PACKAGES...: the versions a prefix is made of: the source
# packages of the first list, the packages of the second, the toolchain and the scripts' text.
manifest_of() {
  local pkg
  while [[ $# -gt 0 && $1 != -- ]]; do
    echo "source $(source_of "$1") $(source_version_of "$1")"
    shift
  done
  [[ $# -gt 0 ]] && shift
  for pkg in "$@" "${toolchain[@]}"; do
    echo "package $pkg $(package_version "$pkg")"
  done
  echo "script $(cat scripts/windows/windows-deps-common.sh "$0" | sha256sum | cut -c1-16)"
}

# open_prefix NAME MANIFEST: sets prefix and work for the manifest's key and holds the prefix's
# lock; when the prefix is already complete, prints it and ends the script.
open_prefix() {
  local key
  key=$(sha256sum <<< "$2" | cut -c1-16)
  prefix=$cache/$1$key
  work=$cache/work-$1$key
  prefix_manifest=$2
  mkdir -p "$cache"
  exec 9> "$cache/.lock-$1"
  flock 9  # two builds at once would both fill the same prefix
  if [[ -f $prefix/.complete ]]; then
    say "up to date: $prefix"
    echo "$prefix"
    exit 0
  fi
  prefix_start=$SECONDS
  say "building into $prefix"
  rm -rf "$prefix" "$work"
  mkdir -p "$prefix" "$work"
  jobs=$(nproc)
  cross_cmake=(
    -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64
    -DCMAKE_C_COMPILER=$host-gcc-posix -DCMAKE_CXX_COMPILER=$host-g++-posix -DCMAKE_RC_COMPILER=$host-windres
    -DCMAKE_FIND_ROOT_PATH="/usr/$host;$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF
  )
}

# close_prefix: marks the prefix complete and prints it (the caller's last line of output).
close_prefix() {
  echo "$prefix_manifest" > "$prefix/versions.txt"
  rm -rf "$work"
  touch "$prefix/.complete"
  say "done in $((SECONDS - prefix_start)) s: $prefix"
  echo "$prefix"
}

# fetch_source SOURCE VERSION: the .dsc and its files in $cache/sources (kept between runs); prints
# the .dsc. A version the archive no longer has (the system's package is older than its latest
# security update) gives the archive's newest source of the same package that can be fetched,
# with a warning.
fetch_source() {
  local dsc=$cache/sources/${1}_${2#*:}.dsc
  if [[ -f $dsc ]]; then echo "$dsc"; return 0; fi
  local apt_dir=$cache/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$cache/sources"
  sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$apt_dir/deb-src.sources"
  local apt_private=(
    -o Dir::Etc::SourceList="$apt_dir/deb-src.sources" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
  )
  # As root apt hands downloads to its _apt user, who cannot write to a cache in root's home.
  [[ $(id -u) -eq 0 ]] && apt_private+=(-o APT::Sandbox::User=root)
  local get_source=(apt-get "${apt_private[@]}" -qq source --download-only)
  (
    flock 8  # the lists and the downloads are shared by every prefix's build
    cd "$cache/sources"
    if ! ls "$apt_dir"/lists/*Sources* > /dev/null 2>&1; then
      apt-get "${apt_private[@]}" -qq update >&2
    fi
    "${get_source[@]}" "$1=$2" >&2 2> /dev/null && exit 0
    apt-get "${apt_private[@]}" -qq update >&2  # the lists were old
    "${get_source[@]}" "$1=$2" >&2 2> /dev/null && exit 0
    say "warning: $1 $2 cannot be fetched; trying the archive's other versions"
    local version
    for version in $(apt-cache "${apt_private[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -rV); do
      "${get_source[@]}" "$1=$version" >&2 2> /dev/null && say "building $1 $version" && exit 0
    done
    exit 1
  ) 8> "$cache/.lock-apt"
  if [[ ! -f $dsc ]]; then
    dsc=$(ls -v "$cache/sources/${1}"_*.dsc | tail -1)
  fi
  echo "$dsc"
}

# unpack PACKAGE: the source of PACKAGE, Debian's patches applied, in $work/<source>; prints the folder.
unpack() {
  local src dsc
  src=$(source_of "$1")
  dsc=$(fetch_source "$src" "$(source_version_of "$1")")
  dpkg-source --no-check -x "$dsc" "$work/$src" > /dev/null
  echo "$work/$src"
}
