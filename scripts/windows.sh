#!/usr/bin/env bash
# Builds Vellmora for 64-bit Windows on this Debian machine, with Debian's
# MinGW-w64 cross compiler, runs its tests under Wine and writes
# build/bundle/Vellmora-<version>-windows-x86_64.zip and, from the same folder,
# the installer Vellmora-<version>-windows-x86_64-setup.exe. The Windows libraries
# (Qt, libcurl, OpenSSL, libmosquitto, GoogleTest) are built once from Debian's
# source packages into a cache outside the tree; see scripts/windows/README.md.
#
#   scripts/windows.sh [packages|deps|build|test|bundle|installer [FOLDER]|cache-path|cache-found|cache-ready|cache-pack FOLDER]...  (default: all)
#
# QTCHARTS_ARCHIVE names Qt Charts' source archive (qtcharts-everywhere-src-
# 6.4.2.tar.xz); VELLMORA_WINDOWS_CACHE names the cache folder, and
# VELLMORA_WINDOWS_SHARED_CACHE a packed cache whose steps are unpacked
# instead of built where their keys match (../shared/windows-cache).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

toolchain_source=cmake/MinGW-w64-x86_64.cmake
recipe=scripts/windows/deps.sh
qtcharts_archive=$(realpath -m "${QTCHARTS_ARCHIVE:-../shared/third_party/qtcharts-everywhere-src-6.4.2.tar.xz}")
jobs=${VELLMORA_WINDOWS_JOBS:-2}
# shellcheck source=windows/deps.sh
source "$recipe"
# shellcheck source=lib/apt.sh
source scripts/lib/apt.sh

say() { echo "windows: $*"; }
fail() { # step, message
  echo "windows: step $1 failed: $2" >&2
  exit 1
}

# --- What the machine needs -------------------------------------------------

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev wine64 wine dpkg-dev xz-utils zip unzip perl
  cmake ninja-build "${qt_host_packages[@]}"
  # Their copyright files go into the zip.
  libqt6charts6 libcurl4 libssl3 libmosquitto1
  # The installer.
  nsis
  # Wine's own Tahoma, the Windows font the window asks for, for pictures of
  # the window under Wine (scripts/screenshot.sh --windows).
  fonts-wine
)

install_packages() {
  local sudo=() missing=() p
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  # apt-get source needs a deb-src entry for the suite the binaries come from.
  # The entry is made from the machine's own binary entries, so the sources
  # come from the same mirror and suites as the packages.
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    say "adding deb-src entries beside the machine's deb entries"
    {
      if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list
      fi
      for f in /etc/apt/sources.list.d/*.sources; do
        if [ -f "$f" ] && grep -q 'debian-archive-keyring' "$f"; then
          sed 's/^Types:.*/Types: deb-src/' "$f"
          echo
        fi
      done
    } | "${sudo[@]}" tee /etc/apt/sources.list.d/vellmora-deb-src.sources.tmp >/dev/null
    # One-line entries and deb822 stanzas need their own file names.
    if grep -q '^deb-src ' /etc/apt/sources.list.d/vellmora-deb-src.sources.tmp; then
      "${sudo[@]}" mv /etc/apt/sources.list.d/vellmora-deb-src.sources.tmp \
        /etc/apt/sources.list.d/vellmora-deb-src.list
    else
      "${sudo[@]}" mv /etc/apt/sources.list.d/vellmora-deb-src.sources.tmp \
        /etc/apt/sources.list.d/vellmora-deb-src.sources
    fi
    sources_changed=1
  fi
  [ ${#missing[@]} -eq 0 ] && [ -z "${sources_changed:-}" ] && return 0
  apt_get update -qq
  [ ${#missing[@]} -eq 0 ] ||
    apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# --- The dependency cache ---------------------------------------------------

# One folder for every step: its install prefixes stay where CMakePresets.json
# looks for them, whatever the recipe.
cache_path() {
  echo "${VELLMORA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vellmora/windows}"
}

# The variables that deps.sh sets, so that a step's key holds the values of
# those it names (a checksum, say), not only their names.
mapfile -t recipe_variables < <(comm -13 <(bash --norc -c 'compgen -v' | sort) \
  <(bash --norc -c 'source "$1" && compgen -v' _ "$recipe" | sort))

# A step's key is everything that decides what it installs: its function, the
# functions and recipe variables that it names, the toolchain, the compiler,
# the versions of the Debian packages it is built from, and the keys of the
# steps it builds on. Anything else may change without rebuilding it.
step_key() { # step
  local step=$1 body name package
  body=$(declare -f "build_$step")
  {
    echo "$body"
    for name in $(declare -F | awk '{print $3}'); do
      [ "$name" = "build_$step" ] && continue
      grep -qw -- "$name" <<<"$body" && declare -f "$name"
    done
    for name in "${recipe_variables[@]}"; do
      grep -qE "[\$][{]?$name([^A-Za-z0-9_]|\$)" <<<"$body" && declare -p "$name"
    done
    cat "$toolchain_source"
    { x86_64-w64-mingw32-g++-posix --version | head -n 1; } 2>/dev/null || echo "no compiler"
    for package in mingw-w64-x86-64-dev ${deps_packages[$step]:-}; do
      echo "$package"
      case $package in
        # A source package: every version the mirror lists, as apt-get
        # source takes the newest.
        src:*) apt-cache showsrc --only-source "${package#src:}" 2>/dev/null |
          sed -n 's/^Version: //p' | sort -u || true ;;
        *) dpkg-query -W -f='${Version}\n' "$package" 2>/dev/null || echo "not installed" ;;
      esac
    done
    for name in ${deps_after[$step]:-}; do
      echo "after $name $(step_key "$name")"
    done
  } | sha256sum | cut -c 1-16
}

step_ready() { # cache, step
  [ -f "$1/keys/$2" ] && [ "$(cat "$1/keys/$2")" = "$(step_key "$2")" ]
}

# --- A cache that travels ---------------------------------------------------
# A packed cache holds, for each step, <step>.tar.xz with what the step
# installed (its paths relative to the cache), <step>.key with its key and
# <step>.origin with the cache folder it was built in, which the text files
# among them name and which unpacking rewrites.

shared_cache_path() {
  realpath -m "${VELLMORA_WINDOWS_SHARED_CACHE:-$root/../shared/windows-cache}"
}

shared_step_ready() { # step
  local shared
  shared=$(shared_cache_path)
  [ -f "$shared/$1.tar.xz" ] && [ -f "$shared/$1.origin" ] &&
    [ "$(cat "$shared/$1.key" 2>/dev/null)" = "$(step_key "$1")" ]
}

# What a step installed, relative to the cache: its prefix, or the files of
# its install manifest and the manifest.
step_files() { # step
  if [ -n "${deps_prefix[$1]:-}" ]; then
    echo "${deps_prefix[$1]}"
  else
    sed "s#^$cache/##" "$cache/manifests/$1"
    echo "manifests/$1"
  fi
}

unpack_step() { # step
  local step=$1 shared origin
  shared=$(shared_cache_path)
  origin=$(cat "$shared/$step.origin")
  rm -f "$cache/keys/$step"
  remove_installed "$step"
  rm -rf "$cache/work/$step"
  tar -xJf "$shared/$step.tar.xz" -C "$cache" ||
    fail "$step" "cannot unpack $shared/$step.tar.xz"
  if [ "$origin" != "$cache" ]; then
    [ -n "${deps_prefix[$step]:-}" ] || sed -i "s#$origin#$cache#g" "$cache/manifests/$step"
    # Text files only: a path inside a DLL is not Qt's to look up, and a
    # binary must keep its length.
    local files=()
    mapfile -t files < <(step_files "$step" | sed "s#^#$cache/#")
    grep -rlIF -- "$origin" "${files[@]}" | while IFS= read -r file; do
      sed -i "s#$origin#$cache#g" "$file"
    done
  fi
  cp "$shared/$step.key" "$cache/keys/$step"
}

# Writes every step of the cache, each built with its current key, into
# folder in the form above.
cache_pack() { # folder
  local folder step
  cache=$(cache_path)
  folder=$(realpath -m "$1")
  for step in "${deps_steps[@]}"; do
    step_ready "$cache" "$step" ||
      fail cache-pack "$step is not built with its current recipe; run $0 deps first"
  done
  mkdir -p "$folder"
  for step in "${deps_steps[@]}"; do
    say "packing $step into $folder"
    step_files "$step" | tar -C "$cache" -cf - --files-from=- | xz -T0 -6 >"$folder/$step.tar.xz.part"
    mv "$folder/$step.tar.xz.part" "$folder/$step.tar.xz"
    cp "$cache/keys/$step" "$folder/$step.key"
    echo "$cache" >"$folder/$step.origin"
  done
  cat >"$folder/README.md" <<README
# Vellmora's Windows dependency cache, packed

Written by \`./scripts/windows.sh cache-pack\` from the cache at \`$cache\`. For each step of
\`scripts/windows/deps.sh\`: \`<step>.tar.xz\` (what it installed), \`<step>.key\` (the key it was
built with) and \`<step>.origin\` (the cache it was built in). \`./scripts/windows.sh\` unpacks a
step whose key matches its own instead of building it; see \`scripts/windows/README.md\`.
README
  du -sh "$folder"
}

# Says for each step whether it is built with its current key, or found so
# in the packed cache; true when every step is one or the other.
cache_ready() {
  local cache step status=0
  cache=$(cache_path)
  for step in "${deps_steps[@]}"; do
    if step_ready "$cache" "$step"; then
      echo "$step: built"
    elif shared_step_ready "$step"; then
      echo "$step: to unpack from $(shared_cache_path)"
    else
      echo "$step: to build"
      status=1
    fi
  done
  return "$status"
}

step_run() { # name, command...
  local name=$1 log="$logs/$1.log"
  shift
  say "  $name (log: $log)"
  if ! "$@" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "$name" "see $log"
  fi
}

fetch_source() { # package [version]; prints the unpacked folder
  local package=$1 wanted=$1 dir="$work/src/$1"
  [ -n "${2:-}" ] && wanted="$1=$2"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    # A mirror may list a security update's sources without serving them:
    # then the version of the point release.
    (cd "$dir" && { apt-get source -qq "$wanted" || { [ -z "${2:-}" ] &&
      apt-get source -qq "$package/bookworm"; }; } >"$logs/$package-source.log" 2>&1) ||
      fail "$package-source" "apt-get source $wanted, see $logs/$package-source.log"
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# A step starts over in a work folder of its own, marked with its key; a step
# that was stopped resumes there as long as its key is the same. What an older
# key installed goes first, so no file of it outlives it.
build_deps() {
  cache=$(cache_path)
  logs="$cache/logs"
  mkdir -p "$cache/keys" "$cache/work" "$cache/manifests" "$logs" "$cache/toolchain"
  # Qt's installed toolchain file points at the one it was built with: keep
  # that inside the cache, which then works from any clone of the project.
  toolchain="$cache/toolchain/MinGW-w64-x86_64.cmake"
  cp "$toolchain_source" "$toolchain"
  export VELLMORA_WINDOWS_CACHE=$cache
  local step key todo=()
  for step in "${deps_steps[@]}"; do
    step_ready "$cache" "$step" || todo+=("$step")
  done
  if [ ${#todo[@]} -eq 0 ]; then
    say "dependencies: reusing $cache"
    return 0
  fi
  say "dependencies: ${todo[*]} into $cache"
  # Qt Charts is built last, maybe half an hour from now: its source must be
  # there before anything starts.
  [[ " ${todo[*]} " != *" qtcharts "* ]] || shared_step_ready qtcharts || [ -f "$qtcharts_archive" ] ||
    fail qtcharts "no Qt Charts source at $qtcharts_archive; QTCHARTS_ARCHIVE names Qt's release archive qtcharts-everywhere-src-6.4.2.tar.xz"
  local start
  for step in "${deps_steps[@]}"; do
    # Keyed after the steps before it are built: a step's key holds theirs.
    key=$(step_key "$step")
    if [ "$(cat "$cache/keys/$step" 2>/dev/null)" = "$key" ]; then
      say "$step: built already"
      continue
    fi
    if shared_step_ready "$step"; then
      start=$SECONDS
      unpack_step "$step"
      say "$step: unpacked from $(shared_cache_path) in $((SECONDS - start)) s"
      continue
    fi
    work="$cache/work/$step"
    if [ "$(cat "$work/.key" 2>/dev/null)" = "$key" ]; then
      say "$step: resuming"
    else
      say "$step"
      rm -f "$cache/keys/$step"
      remove_installed "$step"
      rm -rf "$work"
      mkdir -p "$work"
      echo "$key" >"$work/.key"
    fi
    start=$SECONDS
    "build_$step"
    echo "$key" >"$cache/keys/$step"
    rm -rf "$work"
    say "$step: done in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
  done
}

# A step with a prefix of its own loses the whole prefix; one that installs
# into another's loses the files its install manifest lists.
remove_installed() { # step
  local step=$1 file
  if [ -n "${deps_prefix[$step]:-}" ]; then
    rm -rf "${cache:?}/${deps_prefix[$step]}"
  elif [ -f "$cache/manifests/$step" ]; then
    while IFS= read -r file; do
      rm -f "$file"
    done <"$cache/manifests/$step"
  fi
  rm -f "$cache/manifests/$step"
}

# --- Vellmora for Windows ---------------------------------------------------

build_dir=build/windows-cross
wine_prefix=$build_dir/wine

use_cache() {
  local step
  cache=$(cache_path)
  for step in "${deps_steps[@]}"; do
    step_ready "$cache" "$step" && continue
    echo "windows: the dependency cache at $cache is not built with the current recipe; run $0 deps first" >&2
    exit 1
  done
  export VELLMORA_WINDOWS_CACHE=$cache
}

build_vellmora() {
  use_cache
  say "building Vellmora.exe and the tests ($build_dir)"
  cmake --preset windows-cross >/dev/null
  cmake --build --preset windows-cross -j "$jobs"
}

# shellcheck source=windows/wine-env.sh
source scripts/windows/wine-env.sh

# The tests' prefix, with one server for the whole run (see wine_start).
start_wine() {
  wine_env "$root/$wine_prefix"
  [ -f "$WINEPREFIX/system.reg" ] || say "making the Wine prefix $wine_prefix"
  trap wine_stop EXIT
  wine_start >/dev/null 2>&1
}

run_tests() {
  use_cache
  start_wine
  say "running the tests under Wine"
  local start=$SECONDS
  ctest --preset windows-cross -j "$jobs"
  say "tests passed under Wine in $((SECONDS - start)) s"
}

# The DLLs a program or DLL imports, by name, as its import table lists them.
imports_of() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# Copies every DLL that the given files import, and what those import in turn,
# from the dependency cache and the MinGW run time into folder. Windows' own
# DLLs are found in none of these places and stay out.
copy_imports() { # folder, files...
  local folder=$1 file name dir found
  shift
  local queue=("$@")
  local search=("$cache/qt/bin" "$cache/curl/bin" "$cache/openssl/bin"
    "$cache/mosquitto/bin"
    /usr/x86_64-w64-mingw32/lib "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")")
  while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while IFS= read -r name; do
      [ -e "$folder/$name" ] && continue
      found=
      for dir in "${search[@]}"; do
        [ -f "$dir/$name" ] && found="$dir/$name" && break
      done
      [ -n "$found" ] || continue
      cp "$found" "$folder/$name"
      queue+=("$folder/$name")
    done < <(imports_of "$file")
  done
}

write_bundle() {
  use_cache
  cmake --build --preset windows-cross --target Vellmora >/dev/null
  local version name folder
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
  name="Vellmora-$version-windows-x86_64"
  folder="build/bundle/$name"
  rm -rf "$folder" "$folder.zip"
  mkdir -p "$folder/platforms" "$folder/styles"
  cp "$build_dir/app/Vellmora.exe" "$folder/"
  # The window's platform and style are plugins that Qt loads by name from
  # the program's folder; nothing imports them.
  cp "$cache/qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
  cp "$cache/qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
  copy_imports "$folder" "$folder/Vellmora.exe" "$folder/platforms/qwindows.dll" \
    "$folder/styles/qwindowsvistastyle.dll"
  find "$folder" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
  sed "s/@VERSION@/$version/g" scripts/windows/README.txt | sed 's/$/\r/' >"$folder/README.txt"
  # The licenses of what the folder holds: Vellmora's own, and the copyright
  # files of the Debian packages built from the same sources.
  mkdir -p "$folder/licenses"
  sed 's/$/\r/' LICENSE >"$folder/licenses/Vellmora.txt"
  local entry
  for entry in Qt:libqt6core6 Qt-Charts:libqt6charts6 libcurl:libcurl4 OpenSSL:libssl3 \
    libmosquitto:libmosquitto1 zlib:libz-mingw-w64 MinGW-w64:mingw-w64-common \
    GCC-runtime:gcc-mingw-w64-base; do
    sed 's/$/\r/' "/usr/share/doc/${entry#*:}/copyright" >"$folder/licenses/${entry%%:*}.txt"
  done
  (cd build/bundle && zip -qr9 "$name.zip" "$name")
  local size
  size=$(stat -c %s "$folder.zip")
  say "$folder.zip: $(awk -v s="$size" 'BEGIN { printf "%.1f MiB", s / 1048576 }') packed," \
    "$(du -sm "$folder" | cut -f 1) MB unpacked"
}

# The demo device of the Linux build on loopback; it prints the base URL of
# its log folder into url_file, then serves until stopped. Sets demo_device
# (its process) and demo_url.
start_demo_device() { # url file
  cmake --preset default >/dev/null
  cmake --build --preset default --target Vellmora vellmora-demo-device \
    vellmora-home-assistant-stand-in >/dev/null
  build/default/demo/vellmora-demo-device >"$1" &
  demo_device=$!
  for _ in $(seq 100); do
    [ -s "$1" ] && break
    sleep 0.1
  done
  demo_url=$(head -n 1 "$1")
}

# The unpacked zip, in a fresh Wine prefix and with nothing on the DLL search
# path, runs --collect against the demo device and must write the history
# that the Linux build writes from the same device.
verify_bundle() {
  local version name check device url
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
  name="Vellmora-$version-windows-x86_64"
  check="$root/$build_dir/bundle-check"
  rm -rf "$check"
  mkdir -p "$check/linux"
  unzip -q "build/bundle/$name.zip" -d "$check"

  start_demo_device "$check/device-url"
  device=$demo_device url=$demo_url

  cp build/default/app/Vellmora "$check/linux/"
  printf '[MAIN]\r\nURL=%s\r\nCountLogfiles=30\r\nLog=%s/\r\nCsvFile=%s\r\n' \
    "$url" "$check/linux/downloads" "$check/linux/history.csv" >"$check/linux/config.ini"
  "$check/linux/Vellmora" --collect --quiet

  local windows_folder
  windows_folder=$(wine_windows_path "$check/$name")
  printf '[MAIN]\r\nURL=%s\r\nCountLogfiles=30\r\nLog=%s\\downloads\\\r\nCsvFile=%s\\history.csv\r\n' \
    "$url" "$windows_folder" "$windows_folder" >"$check/$name/config.ini"
  local status=0
  (
    wine_env "$check/wine"
    wine_start >/dev/null 2>&1
    wine "$check/$name/Vellmora.exe" --collect --quiet
    wine_stop
  ) || status=$?
  kill "$device" 2>/dev/null || true
  wait "$device" 2>/dev/null || true
  [ "$status" -eq 0 ] || fail bundle-check "Vellmora.exe --collect from the zip ended with $status"
  cmp "$check/linux/history.csv" "$check/$name/history.csv" ||
    fail bundle-check "the zip's Vellmora.exe wrote another history than the Linux build"
  say "the zip's Vellmora.exe, alone in a fresh Wine prefix, wrote the Linux build's history" \
    "($(wc -l <"$check/linux/history.csv") lines)"
  # And publishes, to Debian's broker and database on loopback.
  scripts/windows/check-publish.sh "$check/$name/Vellmora.exe" "$check/wine"
}

# --- The installer -----------------------------------------------------------

bundle_folder() {
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
  echo "build/bundle/Vellmora-$version-windows-x86_64"
}

# Paths as NSIS strings: $ and " escaped, and for the ones under $INSTDIR,
# Windows' backslashes.
nsis_string() { sed 's/\$/$$/g; s/"/$\\"/g'; }
# shellcheck disable=SC2016 # $INSTDIR is NSIS's, not the shell's
nsis_installed() { # path relative to the folder, or .
  if [ "$1" = . ]; then
    printf '$INSTDIR'
  else
    printf '$INSTDIR\\%s' "$(printf '%s' "$1" | nsis_string | sed 's|/|\\|g')"
  fi
}

# The installer's two lists, both made from the folder, so that what the
# uninstaller deletes is exactly what the installer put there.
write_installer_lists() { # folder, output folder
  local folder=$1 out=$2 file dir last=
  if [ -e "$folder/config.ini" ] || [ -e "$folder/uninst.exe" ]; then
    fail installer "$folder holds a config.ini or uninst.exe; the installer must never write over them"
  fi
  while IFS= read -r file; do
    dir=$(dirname "$file")
    if [ "$dir" != "$last" ]; then
      echo "SetOutPath \"$(nsis_installed "$dir")\""
      last=$dir
    fi
    echo "File \"$(realpath "$folder/$file" | nsis_string)\""
  done < <(cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort) >"$out/files.nsh"
  {
    (cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort) | while IFS= read -r file; do
      echo "Delete \"$(nsis_installed "$file")\""
    done
    # Deepest first; RMDir leaves a folder that holds anything of the user's.
    (cd "$folder" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r) |
      while IFS= read -r dir; do
        echo "RMDir \"$(nsis_installed "$dir")\""
      done
  } >"$out/uninstall-files.nsh"
}

# <folder>-setup.exe beside the folder, Vellmora-<version>-windows-x86_64.
write_installer() { # folder
  local folder=$1 version out setup
  version=$(basename "$folder" | sed -n 's/^Vellmora-\(.*\)-windows-x86_64$/\1/p')
  [ -n "$version" ] || fail installer "$folder is not named Vellmora-<version>-windows-x86_64"
  out="$root/build/installer"
  setup="$(realpath "$folder")-setup.exe"
  rm -rf "$out" "$setup"
  mkdir -p "$out"
  write_installer_lists "$folder" "$out"
  sed 's/$/\r/' LICENSE >"$out/LICENSE.txt"
  step_run_plain installer makensis -V2 -NOCD \
    "-DVERSION=$version" "-DOUTFILE=$setup" "-DLICENSE_FILE=$out/LICENSE.txt" \
    "-DICON=$root/app/icons/vellmora.ico" "-DFILES=$out/files.nsh" \
    "-DUNFILES=$out/uninstall-files.nsh" \
    "-DSIZE_KB=$(du -sk --apparent-size "$folder" | cut -f 1)" \
    packaging/windows/Vellmora.nsi
  say "$setup: $(awk -v s="$(stat -c %s "$setup")" 'BEGIN { printf "%.1f MiB", s / 1048576 }')"
}

step_run_plain() { # name, command...; the output only when it fails
  local name=$1 output
  shift
  output=$("$@" 2>&1) || { echo "$output" >&2; fail "$name" "$1 failed"; }
}

# The installer in a fresh Wine prefix: a silent install for the user alone
# (the folder's files, the Start menu entry, the uninstall entry, nothing for
# the machine), a collection run of the installed Vellmora.exe against the
# demo device when collect is "collect", an install over it that keeps the
# settings and the history, and a silent uninstall that leaves those and
# nothing else.
verify_installer() { # setup.exe, the folder it was made from, collect|no-collect
  local setup=$1 folder=$2 collect=$3 check="$root/build/installer-check"
  rm -rf "$check"
  mkdir -p "$check"
  [ "$collect" != collect ] || start_demo_device "$check/device-url"
  local status=0
  (
    wine_env "$check/wine"
    trap wine_stop EXIT
    wine_start >/dev/null 2>&1
    local program_folder start_menu install
    program_folder=$(wine cmd /c 'echo %LOCALAPPDATA%\Programs\Vellmora' | tr -d '\r')
    start_menu=$(realpath -m "$(winepath -u "$(wine cmd /c 'echo %APPDATA%\Microsoft\Windows\Start Menu\Programs' | tr -d '\r')")")
    install=$(realpath -m "$(winepath -u "$program_folder")")
    find "$WINEPREFIX/drive_c" | LC_ALL=C sort >"$check/before"

    wine "$setup" /S || fail installer-check "setup.exe /S ended with $?"
    same_files "$folder" "$install" || fail installer-check "$install does not hold the folder's files"
    [ -f "$install/uninst.exe" ] || fail installer-check "no uninst.exe in $install"
    [ -f "$start_menu/Vellmora.lnk" ] || fail installer-check "no Vellmora.lnk in the Start menu"
    # New: the folder, what it holds and the folders above it, and the link.
    find "$WINEPREFIX/drive_c" | LC_ALL=C sort | comm -13 "$check/before" - |
      awk -v install="$install" -v link="$start_menu/Vellmora.lnk" '
        $0 != link && index(install "/", $0 "/") != 1 && index($0, install "/") != 1' >"$check/elsewhere"
    [ ! -s "$check/elsewhere" ] || { cat "$check/elsewhere" >&2; fail installer-check "setup.exe wrote outside its folder"; }
    local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vellmora' value
    wine reg query "$key" >"$check/key" 2>&1 || fail installer-check "no uninstall entry $key"
    for value in DisplayName DisplayVersion Publisher DisplayIcon EstimatedSize UninstallString \
      QuietUninstallString NoModify NoRepair; do
      grep -q "^ *$value " "$check/key" || fail installer-check "$key has no $value"
    done
    # The registry files are written when the server ends: reg.exe asks it.
    wine reg export 'HKLM\Software' "$(wine_windows_path "$check/hklm.reg")" /y >/dev/null 2>&1 ||
      fail installer-check "reg export of HKLM\Software failed"
    iconv -f UTF-16 -t UTF-8 "$check/hklm.reg" >"$check/hklm.txt"
    ! grep -qi vellmora "$check/hklm.txt" ||
      fail installer-check "setup.exe wrote into the machine's registry (HKLM)"

    local windows_install
    windows_install=$(wine_windows_path "$install")
    if [ "$collect" = collect ]; then
      printf '[MAIN]\r\nURL=%s\r\nCountLogfiles=30\r\nLog=%s\\downloads\\\r\nCsvFile=%s\\history.csv\r\n' \
        "$demo_url" "$windows_install" "$windows_install" >"$install/config.ini"
      wine "$install/Vellmora.exe" --collect --quiet ||
        fail installer-check "the installed Vellmora.exe --collect ended with $?"
      [ "$(wc -l <"$install/history.csv")" -gt 1 ] || fail installer-check "the installed Vellmora.exe wrote no history"
    else
      printf '[MAIN]\r\nCsvFile=%s\\history.csv\r\n' "$windows_install" >"$install/config.ini"
      printf 'Date;Value\r\n2026-12-01;1234.5\r\n' >"$install/history.csv"
      mkdir -p "$install/downloads"
      printf 'a day file\r\n' >"$install/downloads/20261201.csv"
    fi
    # The user's files: all that the folder does not have.
    comm -13 <(cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort) \
      <(cd "$install" && find . -type f ! -name uninst.exe -printf '%P\n' | LC_ALL=C sort) |
      (cd "$install" && xargs -d '\n' sha256sum) >"$check/user-files"

    # Over the installed version, by /D= into its folder.
    wine "$setup" /S "/D=$program_folder" || fail installer-check "setup.exe /S over the installed one ended with $?"
    same_files "$folder" "$install" || fail installer-check "the install over it does not hold the folder's files"
    (cd "$install" && sha256sum --check --quiet "$check/user-files") ||
      fail installer-check "the install over it changed config.ini or the history"

    # In place (_?=), the uninstaller runs to its end before wine returns;
    # otherwise it copies itself away and returns at once.
    wine "$install/uninst.exe" /S "_?=$program_folder" || fail installer-check "uninst.exe /S ended with $?"
    # Windows cannot delete a program that runs, so uninst.exe run in place
    # stays; run from the list of programs it goes with the rest.
    rm -f "$install/uninst.exe"
    (cd "$install" && sha256sum --check --quiet "$check/user-files") ||
      fail installer-check "the uninstaller took config.ini or the history"
    (cd "$install" && find . -type f -printf '%P\n' | LC_ALL=C sort) >"$check/left"
    cut -c 67- "$check/user-files" | LC_ALL=C sort | cmp -s - "$check/left" ||
      { cat "$check/left" >&2; fail installer-check "the uninstaller left more than the user's files"; }
    [ ! -e "$start_menu/Vellmora.lnk" ] || fail installer-check "the Start menu entry outlived the uninstall"
    ! wine reg query "$key" >/dev/null 2>&1 || fail installer-check "the uninstall entry outlived the uninstall"
  ) || status=$?
  if [ "$collect" = collect ]; then
    kill "$demo_device" 2>/dev/null || true
    wait "$demo_device" 2>/dev/null || true
  fi
  [ "$status" -eq 0 ] || exit "$status"
  say "the installer, in a fresh Wine prefix: installed for the user alone, over itself keeping" \
    "config.ini and the history, and uninstalled leaving those alone"
}

same_files() { # folder, installed folder: each file of the first in the second, the same
  local file
  while IFS= read -r file; do
    cmp -s "$1/$file" "$2/$file" || { echo "windows: $2/$file differs or is missing" >&2; return 1; }
  done < <(cd "$1" && find . -type f -printf '%P\n')
}

# --- Main -------------------------------------------------------------------

[ $# -gt 0 ] || set -- all
while [ $# -gt 0 ]; do
  stage=$1
  shift
  case $stage in
    cache-path) cache_path ;;
    cache-ready) cache_ready ;;
    cache-pack)
      [ $# -gt 0 ] || { echo "usage: $0 cache-pack FOLDER" >&2; exit 2; }
      cache_pack "$1"
      shift
      ;;
    packages) install_packages ;;
    # Whether a cache, built or packed, is there at all: cache-ready needs
    # the packages first, to know the keys.
    cache-found) [ -d "$(cache_path)/keys" ] || [ -d "$(shared_cache_path)" ] ;;
    deps) install_packages; build_deps ;;
    build) build_vellmora ;;
    test) run_tests ;;
    bundle) write_bundle; verify_bundle ;;
    installer)
      # A folder after it (a stand-in, say) is made into an installer and
      # checked without the collection run.
      if [ $# -gt 0 ] && [ -d "$1" ]; then
        write_installer "$1"
        verify_installer "$(realpath "$1")-setup.exe" "$1" no-collect
        shift
      else
        write_installer "$(bundle_folder)"
        verify_installer "$root/$(bundle_folder)-setup.exe" "$(bundle_folder)" collect
      fi
      ;;
    all)
      install_packages
      build_deps
      build_vellmora
      run_tests
      write_bundle
      verify_bundle
      write_installer "$(bundle_folder)"
      verify_installer "$root/$(bundle_folder)-setup.exe" "$(bundle_folder)" collect
      ;;
    *) echo "usage: $0 [packages|deps|build|test|bundle|installer [FOLDER]|cache-path|cache-found|cache-ready|cache-pack FOLDER]..." >&2; exit 2 ;;
  esac
done
