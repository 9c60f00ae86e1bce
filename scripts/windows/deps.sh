# The Windows dependency recipe, sourced by scripts/windows.sh. Each step is
# one build_<step> function; its key (see step_key in windows.sh) holds that
# function, the helpers and variables of the recipe it names, the toolchain,
# the compiler, the versions of the packages listed for it below and the keys
# of the steps it builds on. Changing a step rebuilds that step and those
# after it that build on it, nothing else.
#
# Each library is built from Debian's source package as apt-get source gives
# it (Debian's patches applied, nothing else changed), Qt Charts from the
# archive that qtcharts_archive names. Installed into "$cache/<name>".

# Qt's build host tools (moc, rcc, uic, syncqt) come from Debian's Linux Qt,
# which must be the same version as the Qt built here.
qt_host_packages=(qt6-base-dev qt6-base-dev-tools)
qtcharts_sha256=e3686c776025ca22f2a3a31d6940a06089502854a50c6d46648aa7cb05e0fa07

# Qt Charts last: the core libraries and their tests need only the others. A
# step comes after those it builds on.
deps_steps=(qtbase googletest openssl curl mosquitto qtcharts)
# The Debian packages each step is built from: installed ones by their
# version, src: ones by the versions of the source package the mirror lists.
declare -A deps_packages=(
  [qtbase]="${qt_host_packages[*]} libz-mingw-w64-dev"
  [googletest]="src:googletest"
  [openssl]="src:openssl"
  [curl]="src:curl libz-mingw-w64-dev"
  [mosquitto]="src:mosquitto"
  [qtcharts]="${qt_host_packages[*]}"
)
declare -A deps_after=([qtcharts]=qtbase [curl]=openssl [mosquitto]=openssl)
# The prefix that each step owns and that goes before it is built again. Qt
# Charts installs into Qt's and takes out only the files it installed.
declare -A deps_prefix=([qtbase]=qt [googletest]=googletest [openssl]=openssl [curl]=curl
  [mosquitto]=mosquitto)

# Qt for Windows: shared DLLs, only what Vellmora and its tests use.
build_qtbase() {
  local src
  src=$(fetch_source qt6-base "$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)")
  local features_off=(
    sql dbus printsupport network concurrent xml zstd vulkan jpeg pkg_config
    # Debian's +dfsg repack drops the Wintab headers that tablet events need.
    tabletevent
    # Image formats never read: the window's icon is a PNG, the program's
    # icon a resource.
    gif ico movie
    # Documents never written or read.
    pdf textodfwriter textmarkdownreader textmarkdownwriter
    undocommand undostack undogroup whatsthis
    # Widgets and dialogs that no window uses.
    commandlinkbutton wizard splashscreen lcdnumber dial fontcombobox keysequenceedit mdiarea
    toolbox textbrowser syntaxhighlighter columnview datawidgetmapper undoview
    colordialog fontdialog progressdialog errormessage
    # OpenGL and the input dialog stay: in 6.4.2 the windows platform plugin
    # and the windowsvista style do not compile without them.
  )
  local args=(
    -G Ninja -S "$src" -B "$work/qtbase"
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$cache/qt"
    -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    # -Os: no code of Qt is hot in Vellmora, and it compiles faster and packs
    # smaller than -O2.
    -DFEATURE_optimize_size=ON
    # Qt's own copies, which the repack keeps: Debian has none for MinGW.
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
    # Qt's FreeType stays on: without it the offscreen platform plugin, on
    # which the window tests run, is not built.
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF
    # Debian's libz-mingw-w64-dev.
    -DFEATURE_system_zlib=ON
    # direct2d stays at its default: off while directwrite3 is on does not
    # compile in 6.4.2.
  )
  local f
  for f in "${features_off[@]}"; do args+=("-DFEATURE_$f=OFF"); done
  step_run qtbase-configure cmake "${args[@]}"
  step_run qtbase-build cmake --build "$work/qtbase" -j "$jobs"
  step_run qtbase-install cmake --install "$work/qtbase"
}

# Qt Charts against the Qt above, installed beside it so that one prefix holds
# every Qt module and plugin.
build_qtcharts() {
  echo "$qtcharts_sha256  $qtcharts_archive" | sha256sum --check --quiet - ||
    fail qtcharts "$qtcharts_archive does not have the SHA-256 sum $qtcharts_sha256"
  rm -rf "$work/qtcharts-src"
  mkdir -p "$work/qtcharts-src"
  tar -xJf "$qtcharts_archive" -C "$work/qtcharts-src" --strip-components=1
  step_run qtcharts-configure cmake -G Ninja -S "$work/qtcharts-src" -B "$work/qtcharts" \
    -DCMAKE_TOOLCHAIN_FILE="$cache/qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$cache/qt" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  step_run qtcharts-build cmake --build "$work/qtcharts" -j "$jobs"
  step_run qtcharts-install cmake --install "$work/qtcharts"
  cp "$work/qtcharts/install_manifest.txt" "$cache/manifests/qtcharts"
}

build_googletest() {
  local src
  src=$(fetch_source googletest)
  step_run googletest-configure cmake -G Ninja -S "$src" -B "$work/googletest" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$cache/googletest" -Dgtest_disable_pthreads=OFF \
    -DBUILD_GMOCK=OFF # no test mocks
  step_run googletest-build cmake --build "$work/googletest" -j "$jobs"
  step_run googletest-install cmake --install "$work/googletest"
}

# OpenSSL 3.0 as DLLs, the TLS library of libcurl, so that the Windows build
# keeps the one code path that fills an X509_STORE for each run.
build_openssl() {
  local src
  src=$(fetch_source openssl)
  rm -rf "$work/openssl"
  cp -a "$src" "$work/openssl" # OpenSSL builds inside its source tree
  (cd "$work/openssl" &&
    step_run openssl-configure ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- \
      --prefix="$cache/openssl" --libdir=lib shared no-tests &&
    step_run openssl-build make -j "$jobs" build_libs &&
    # The two libraries and their headers: not the openssl program, the
    # engines or the legacy provider, which nothing here loads.
    step_run openssl-install make install_dev)
}

# libcurl for http and https only, on OpenSSL, with Debian's MinGW zlib.
build_curl() {
  local src
  src=$(fetch_source curl)
  step_run curl-configure cmake -G Ninja -S "$src" -B "$work/curl" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$cache/curl" -DCMAKE_PREFIX_PATH="$cache/openssl" \
    -DOPENSSL_ROOT_DIR="$cache/openssl" \
    -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DCURL_ZLIB=ON \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNIX_SOCKETS=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none # the roots come from Windows' store
  step_run curl-build cmake --build "$work/curl" -j "$jobs"
  step_run curl-install cmake --install "$work/curl"
}

# libmosquitto, the MQTT client library, as one DLL on the OpenSSL above:
# no broker, tools or plugins, and no threads of its own, as Vellmora drives
# its loop; so the DLL imports no winpthread.
build_mosquitto() {
  local src
  src=$(fetch_source mosquitto)
  step_run mosquitto-configure cmake -G Ninja -S "$src" -B "$work/mosquitto" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$cache/mosquitto" -DCMAKE_PREFIX_PATH="$cache/openssl" \
    -DOPENSSL_ROOT_DIR="$cache/openssl" \
    -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF \
    -DDOCUMENTATION=OFF -DWITH_LIB_CPP=OFF -DWITH_STATIC_LIBRARIES=OFF \
    -DWITH_TLS=ON -DWITH_THREADING=OFF -DWITH_CJSON=OFF -DWITH_SRV=OFF -DWITH_WEBSOCKETS=OFF
  step_run mosquitto-build cmake --build "$work/mosquitto" -j "$jobs"
  step_run mosquitto-install cmake --install "$work/mosquitto"
  # Its install rule has no ARCHIVE destination, so the import library, which
  # Vellmora links against, stays behind in the build tree.
  step_run mosquitto-import-library \
    cp "$work/mosquitto/lib/libmosquitto.dll.a" "$cache/mosquitto/lib/"
}
