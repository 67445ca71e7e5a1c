#!/usr/bin/env bash
# install_test.sh BUILD_DIR CC CMAKE CLIENT_SOURCE EXTRA_FLAGS
# Installs, then proves from outside the tree: a client through pkg-config,
# through find_package and linked statically; a tool on the installed option
# engine; and that the installed libraries export exactly the C interface
# their headers declare.
set -euo pipefail
build=$1 cc=$2 cmake=$3 client=$4 flags=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
tool=$here/tool.c
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/zem.h"
test -f "$prefix/lib/pkgconfig/zem.pc"
test -x "$prefix/bin/cli-skeleton"

# 0. Installed tools start from the prefix alone: an empty environment (no
# library path), another folder, directly and through the front.
mkdir -p "$work/run"
(
  cd "$work/run"
  env -i "$prefix/bin/zem-info" -h | grep '^Usage: ' >/dev/null
  env -i "$prefix/bin/zem-phantom" -o p.mrc -n 8
  env -i "$prefix/bin/zem" info -i p.mrc -json | grep '"size": \[8, 8, 1\]' >/dev/null
)

# 1. pkg-config
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $flags -o "$work/client-pc" "$client" \
      $(pkg-config --cflags --libs zem)
"$work/client-pc"

# 2. pkg-config --static: the client linked with the static libraries and
#    what Libs.private names; no Zem shared library is then needed.
# shellcheck disable=SC2046,SC2086
static_libs=$(pkg-config --static --libs zem |
              sed -E "s#-l(zem-util|zem|plate-reader)( |\$)#$prefix/lib/lib\1.a\2#g")
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $flags -o "$work/client-static" "$client" \
      $(pkg-config --cflags zem) $static_libs
if readelf -d "$work/client-static" | grep -E 'NEEDED.*lib(zem|plate-reader|vector-math)'; then
  echo "the static client still needs a Zem shared library" >&2
  exit 1
fi
"$work/client-static"

# 3. A tool on the installed option engine.
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $flags -o "$work/tool" "$tool" \
      $(pkg-config --cflags --libs zem-options)
(cd "$work" && test "$(./tool -n 3 -v 2)" = "sum 18")
usage=$(cd "$work" && ./tool -h 2>&1 || true)  # -h prints the table's rows
grep -q "PixelsPerSide" <<<"$usage"

# 4. Exported symbols: every symbol an installed shared library exports is
#    declared in an installed header, and every declared function or
#    variable is defined by an installed library.
"$cmake" -DCC="$cc" -DHEADERS="$(ls "$prefix"/include/*.h | tr '\n' ';')" \
         -DINCLUDES="$prefix/include" -DOUT="$work/symbols/declared" -DLIST=1 \
         -P "$here/../../cmake/ZemExportMap.cmake"
sort -u "$work/symbols/declared" > "$work/declared"
: > "$work/exported-all"
for lib in "$prefix"/lib/*.so; do
  nm -D --defined-only --extern-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u > "$work/exported"
  extra=$(comm -23 "$work/exported" "$work/declared")
  if [ -n "$extra" ]; then
    echo "$(basename "$lib") exports symbols no installed header declares:" >&2
    echo "$extra" | head -40 >&2
    exit 1
  fi
  cat "$work/exported" >> "$work/exported-all"
done
nm --defined-only --extern-only "$prefix/lib/libzem-options.a" 2>/dev/null | awk 'NF == 3 {print $3}' >> "$work/exported-all"
sort -u -o "$work/exported-all" "$work/exported-all"
missing=$(comm -13 "$work/exported-all" "$work/declared")
if [ -n "$missing" ]; then
  echo "declared in an installed header but defined by no installed library:" >&2
  echo "$missing" >&2
  exit 1
fi

# 5. find_package(Zem), the client and the tool
mkdir -p "$work/project"
cp "$client" "$work/project/client.c"
cp "$tool" "$work/project/tool.c"
cat > "$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(ZemClient C)
find_package(Zem REQUIRED)
add_executable(client client.c)
target_compile_options(client PRIVATE -Wall -Wextra -Werror $flags)
target_link_options(client PRIVATE $flags)
target_link_libraries(client PRIVATE Zem::zem)
add_executable(tool tool.c)
target_compile_options(tool PRIVATE -Wall -Wextra -Werror $flags)
target_link_options(tool PRIVATE $flags)
target_link_libraries(tool PRIVATE Zem::zem-options Zem::zem)
CMAKE
"$cmake" -S "$work/project" -B "$work/project/build" -DCMAKE_PREFIX_PATH="$prefix" \
         -DCMAKE_C_COMPILER="$cc" >/dev/null
"$cmake" --build "$work/project/build" >/dev/null
"$work/project/build/client"
(cd "$work" && test "$("$work/project/build/tool" -n 2 -v 1)" = "sum 4")
echo "install test passed"
