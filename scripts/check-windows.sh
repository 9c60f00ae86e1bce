#!/usr/bin/env bash
# Compiles every source of core/ and app/ for Windows with the MinGW-w64 cross
# compiler, syntax only, with the project's warning flags and -Werror. Debian
# has no Qt for Windows, so this is short of linking, but it is what shows that
# the Windows branches of the platform files compile at all. New sources are
# found by themselves (all but the *_linux.cpp platform files); sources given
# as arguments are checked instead.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=x86_64-w64-mingw32-g++-posix
qt=/usr/include/x86_64-linux-gnu/qt6
warnings_file=cmake/VellmoraWarnings.cmake

# The flags and Qt defines come from the CMake file, so the two cannot drift.
# Each function's first list runs from its "PRIVATE" to the next ")".
cmake_list() { # function name
  awk -v name="$1" '
    $0 ~ "^function\\(" name " " { inside = 1; next }
    inside && !open && /PRIVATE/ { open = 1; sub(/.*PRIVATE/, "") }
    open { done = sub(/\).*/, ""); print; if (done) exit }
  ' "$warnings_file" | tr -s ' ' '\n' | grep -v '^$' || true
}
mapfile -t warnings < <(cmake_list vellmora_set_warnings)
mapfile -t qt_defines < <(cmake_list vellmora_set_qt_strict)
if [ ${#warnings[@]} -eq 0 ] || [ ${#qt_defines[@]} -eq 0 ]; then
  echo "check-windows: no warning flags or Qt defines found in $warnings_file" >&2
  exit 1
fi

version=$(sed -nE 's/^ *VERSION ([0-9.]+).*/\1/p' CMakeLists.txt | head -n 1)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# curl's headers live in the multiarch folder next to glibc's; expose only
# curl, OpenSSL and mosquitto, so that no Linux C library header shadows
# MinGW's own. mosquitto.h is the same file for Windows.
mkdir -p "$scratch/include/openssl"
ln -s /usr/include/x86_64-linux-gnu/curl "$scratch/include/curl"
ln -s /usr/include/openssl/* /usr/include/x86_64-linux-gnu/openssl/* "$scratch/include/openssl/"
ln -s /usr/include/mosquitto.h /usr/include/mqtt_protocol.h "$scratch/include/"

flags=(-std=c++20 -fsyntax-only -DUNICODE -D_UNICODE "-DVELLMORA_VERSION=\"$version\""
  "${warnings[@]}" -Werror)
for d in "${qt_defines[@]}"; do flags+=("-D$d"); done

# Qt's headers are not ours to fix, and under MinGW they trip our warnings
# (-Wsign-conversion and -Wconversion in inline code, -Wattributes where a
# friend is redeclared without its dllimport): -isystem silences warnings from
# them alone, as CMake's imported targets do in the Linux build. curl's,
# OpenSSL's and mosquitto's headers are third-party too.
flags+=(-isystem "$qt" -isystem "$scratch/include")
for module in QtCore QtGui QtWidgets QtCharts QtSvg QtSvgWidgets QtNetwork QtConcurrent \
  QtPrintSupport QtOpenGL QtOpenGLWidgets QtXml; do
  [ -d "$qt/$module" ] && flags+=(-isystem "$qt/$module")
done

# Every folder of ours that holds a header, so includes stay plain.
while IFS= read -r dir; do flags+=(-I "$dir"); done < <(
  find core app -name '*.h' -printf '%h\n' | sort -u)

if [ $# -gt 0 ]; then
  sources=("$@")
else
  # Linux's own platform files are never built for Windows.
  mapfile -t sources < <(find core app -name '*.cpp' ! -name '*_linux.cpp' | sort)
fi
echo "check-windows: ${#sources[@]} sources, $cxx -fsyntax-only"
printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P 2 "$cxx" "${flags[@]}" || {
  echo "check-windows: a source does not compile for Windows" >&2
  exit 1
}
echo "check-windows: all sources compile for Windows"
