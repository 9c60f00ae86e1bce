# The one Wine setup of everything that runs Vellmora for Windows under Wine:
# the tests (wine-run.sh), the zip's and the installer's checks (windows.sh)
# and the pictures (screenshot.sh --windows). Sourced by sh or bash; it only
# defines functions:
#
#   wine_env PREFIX           the environment of every Wine call on PREFIX
#   wine_start                a server for the whole run, then the prefix
#   wine_stop                 ends the prefix's server and what runs on it
#   wine_dll_path CACHE       the DLLs from the dependency cache (the tests)
#   wine_pass_qt_variables    QT_ variables on to Windows programs (the tests)
#   wine_offscreen_fonts      DejaVu Sans for the offscreen platform (the tests)
#   wine_windows_fonts        Wine's own fonts, Tahoma first (the pictures)
#   wine_windows_path PATH    Z:\... for a Linux path

# shellcheck disable=SC1003 # tr's one backslash, no quote to escape
wine_windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# One locale for every call: in any other than the one the prefix was made
# in, Wine rewrites the prefix's registry first. No Mono, Gecko or menu
# entries, and no DLL search path but the program's own folder.
wine_env() { # prefix
  export WINEPREFIX="$1"
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export LC_ALL=C.UTF-8
  unset WINEPATH
  # Without a console window Qt writes its messages to the debugger, where
  # nobody reads them.
  export WINEQT_FORCE_STDERR_LOGGING=1
}

# One wineserver for the whole run: each program then starts in a third of a
# second instead of seconds. It is started before the prefix is made, so that
# wineboot uses it too (a second server for one prefix is refused), and
# Wine's services, started here with wineboot, hold no later program's
# output pipe open. A server left over on the prefix goes first.
wine_start() {
  wineserver -k 2>/dev/null || true
  mkdir -p "$WINEPREFIX"
  wineserver -p
  timeout 300 wineboot -i
  # Windows runs its Task Scheduler always; Wine starts it only when asked,
  # and the daily collection's tasks are registered through it. It does not
  # start while wineboot's services hold their database; on a fresh server
  # it does, and brings Wine's other services up with it.
  wineserver -k
  wineserver -p
  # Through a file: the services it starts would hold a pipe open.
  local answer="$WINEPREFIX/net-start-schedule.log"
  timeout 60 wine net start schedule >"$answer" 2>&1 || grep -q 'already running' "$answer" || {
    cat "$answer" >&2
    return 1
  }
}

wine_stop() {
  wineserver -k 2>/dev/null || true
}

# The DLLs of the dependency cache and the MinGW run time, for programs run
# from the build folder rather than from a bundle.
wine_dll_path() { # cache
  _wine_path=
  for _wine_dir in "$1/qt/bin" "$1/curl/bin" "$1/openssl/bin" "$1/mosquitto/bin" \
    /usr/x86_64-w64-mingw32/lib \
    "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"; do
    _wine_path="$_wine_path${_wine_path:+;}$(wine_windows_path "$_wine_dir")"
  done
  export WINEPATH="$_wine_path"
  unset _wine_path _wine_dir
}

# Wine keeps the Linux Qt's QT_ variables from Windows programs and passes
# WINEQT_ ones on under their QT_ names: so the tests' QT_QPA_PLATFORM.
wine_pass_qt_variables() {
  for _wine_variable in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
    eval "export WINE$_wine_variable=\"\$$_wine_variable\""
  done
  unset _wine_variable
}

# The offscreen platform reads font files from a folder and takes its first
# family for "sans-serif": a folder of DejaVu Sans alone, the font that the
# Linux tests measure their text in.
wine_offscreen_fonts() {
  _wine_fonts="$WINEPREFIX/offscreen-fonts"
  mkdir -p "$_wine_fonts"
  for _wine_font in DejaVuSans.ttf DejaVuSans-Bold.ttf; do
    [ -e "$_wine_fonts/$_wine_font" ] ||
      ln -s "/usr/share/fonts/truetype/dejavu/$_wine_font" "$_wine_fonts/" 2>/dev/null || true
  done
  export WINEQT_QPA_FONTDIR="${QT_QPA_FONTDIR:-$(wine_windows_path "$_wine_fonts")}"
  unset _wine_fonts _wine_font
}

# Debian's Wine 8 leaves its own fonts (Tahoma, Windows' dialog font) out of
# a new prefix; without them every window falls back to a serif.
wine_windows_fonts() {
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
}
