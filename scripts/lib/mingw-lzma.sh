# The LZMA encoder library for qbpack.exe and the Windows tests, built for MinGW from Debian's own
# source package of it (no prebuilt binaries): a static liblzma under build/mingw-lzma.
# Usage: build_mingw_lzma ROOT, from the tree's top folder. Quick when it is there.
build_mingw_lzma() {
  local root="$1" prefix="$1/build/mingw-lzma"
  [ -f "$prefix/lib/liblzma.a" ] && return 0
  local work="$root/build/mingw-lzma-source"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get source -qq xz-utils >/dev/null 2>&1) || { echo "apt-get source xz-utils failed"; return 1; }
  local source; source=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'xz-utils-*' | head -n 1)
  (cd "$source" && ./configure -q --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared \
      --enable-static --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
      --disable-lzma-links --disable-scripts --disable-doc --disable-nls --enable-threads=no \
      CC=x86_64-w64-mingw32-gcc-posix CFLAGS=-O2 >/dev/null &&
   make -s -j "$(nproc)" -C src/liblzma >/dev/null && make -s -C src/liblzma install >/dev/null) ||
    { echo "building liblzma for MinGW failed (in $source)"; return 1; }
  rm -rf "$work"
}
