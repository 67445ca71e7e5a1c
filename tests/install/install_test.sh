#!/usr/bin/env bash
# install_test.sh BUILD_DIR CC CMAKE CLIENT_SOURCE EXTRA_FLAGS
set -euo pipefail
build=$1 cc=$2 cmake=$3 client=$4 flags=${5:-}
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

# 2. find_package(Zem)
mkdir -p "$work/project"
cp "$client" "$work/project/client.c"
cat > "$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(ZemClient C)
find_package(Zem REQUIRED)
add_executable(client client.c)
target_compile_options(client PRIVATE -Wall -Wextra -Werror $flags)
target_link_options(client PRIVATE $flags)
target_link_libraries(client PRIVATE Zem::zem)
CMAKE
"$cmake" -S "$work/project" -B "$work/project/build" -DCMAKE_PREFIX_PATH="$prefix" \
         -DCMAKE_C_COMPILER="$cc" >/dev/null
"$cmake" --build "$work/project/build" >/dev/null
"$work/project/build/client"
echo "install test passed"
