#!/usr/bin/env bash
# Builds wxWidgets for the Windows window (software-loader.exe), for x86_64-w64-mingw32, from
# Debian's own source package at the version the Linux build uses, static, with only the parts
# the program uses; and the image libraries it reads the icons with (libpng and libjpeg-turbo
# from Debian's source packages, zlib from Debian's libz-mingw-w64-dev).
#
# The first build takes about 20 minutes on 2 cores; the result is a prefix in the cache
# (scripts/windows/windows-deps-common.sh) that later runs use at once. Prints the prefix as the last
# line of its output (progress goes to stderr), so
#   wx_prefix=$(scripts/windows/windows-deps-wx.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/setup.sh
source scripts/windows/windows-deps-common.sh

built_from_source=(libwxgtk3.2-dev libpng-dev libjpeg62-turbo-dev)

sl_install_missing "${SL_WINDOWS_PACKAGES[@]}" >&2
open_prefix wx- "$(manifest_of "${built_from_source[@]}" -- libz-mingw-w64-dev)"

# Compiles go through ccache when it is there: a changed script rebuilds from the cache.
launcher=()
command -v ccache > /dev/null && launcher=(ccache)

build_libpng() {
  local src
  src=$(unpack libpng-dev)
  say "libpng $(source_version_of libpng-dev)"
  cmake -S "$src" -B "$work/libpng-build" "${cross_cmake[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include \
    -DCMAKE_C_COMPILER_LAUNCHER="${launcher[*]}" > /dev/null
  cmake --build "$work/libpng-build" -j "$jobs" --target install > /dev/null
}

build_libjpeg() {
  local src
  src=$(unpack libjpeg62-turbo-dev)
  say "libjpeg-turbo $(source_version_of libjpeg62-turbo-dev)"
  # No SIMD: it needs nasm, and the window reads only its small icons.
  cmake -S "$src" -B "$work/libjpeg-build" "${cross_cmake[@]}" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DCMAKE_C_COMPILER_LAUNCHER="${launcher[*]}" > /dev/null
  cmake --build "$work/libjpeg-build" -j "$jobs" > /dev/null
  cmake --build "$work/libjpeg-build" --target install > /dev/null
}

# Only what the window uses: frames, sizers, controls, the grid, file dialogs, message boxes,
# timers, threads' event posting and images for the icon. The rest is left out.
build_wxwidgets() {
  local src
  src=$(unpack libwxgtk3.2-dev)
  say "wxWidgets $(source_version_of libwxgtk3.2-dev) (the longest step)"
  mkdir -p "$work/wx-build"
  (
    cd "$work/wx-build"
    "$src/configure" --host=$host --prefix="$prefix" --with-msw --disable-shared --enable-unicode \
      --disable-debug_info --with-zlib=sys --with-libpng=sys --with-libjpeg=sys --without-libtiff \
      --without-expat --without-regex --without-liblzma --without-nanosvg --without-opengl --disable-xrc \
      --disable-html --disable-aui --disable-ribbon --disable-propgrid --disable-richtext --disable-stc \
      --disable-webview --disable-mediactrl --disable-sockets --disable-webrequest --disable-secretstore \
      CC="${launcher[*]} $host-gcc-posix" CXX="${launcher[*]} $host-g++-posix" \
      CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" > configure.log 2>&1 ||
      { tail -30 configure.log >&2; exit 1; }
    make -j"$jobs" > make.log 2>&1 || { tail -40 make.log >&2; exit 1; }
    make install > /dev/null
  )
}

build_libpng
build_libjpeg
build_wxwidgets

close_prefix
