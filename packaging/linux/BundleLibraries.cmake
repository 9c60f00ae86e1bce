# Run by `cmake --install --component bundle` once the executable is in place
# (VELLMORA_EXECUTABLE), with Qt's plugin folder in VELLMORA_QT_PLUGINS: copies
# the Qt plugins that the window needs into plugins/ and every library that the
# executable and those plugins load into lib/, found as the dynamic linker
# finds them, leaving out what must come from the system.

set(bundle "${CMAKE_INSTALL_PREFIX}")
file(REAL_PATH "${VELLMORA_QT_PLUGINS}" qt_plugins)

# The platforms for X11 and Wayland with what they load in turn, and the input
# methods for typing into the fields. No image format plugin: PNG, the one
# format that the program writes, is built into Qt Gui.
set(plugin_globs
    platforms/libqxcb.so
    platforms/libqwayland-*.so
    xcbglintegrations/*.so
    wayland-decoration-client/*.so
    wayland-graphics-integration-client/*.so
    wayland-shell-integration/*.so
    platforminputcontexts/*.so
)

set(plugins "")
foreach(glob IN LISTS plugin_globs)
    file(GLOB found "${qt_plugins}/${glob}")
    foreach(plugin IN LISTS found)
        file(RELATIVE_PATH relative "${qt_plugins}" "${plugin}")
        get_filename_component(folder "${relative}" DIRECTORY)
        file(COPY "${plugin}" DESTINATION "${bundle}/plugins/${folder}")
        list(APPEND plugins "${plugin}")
    endforeach()
endforeach()
if(NOT plugins MATCHES "/libqxcb\\.so")
    message(FATAL_ERROR "No Qt xcb platform plugin in ${qt_plugins}")
endif()

# What every desktop has and must come from the system, following the exclude
# list of the AppImage project that linuxdeploy and linuxdeployqt apply: the C
# library and the compiler's runtime that comes with it, the GL and X11 client
# libraries, the font stack (fontconfig, freetype, harfbuzz and expat), zlib,
# and the libraries that read the system's own configuration (p11-kit).
# libxcb's extension libraries are bundled: desktops often lack the ones
# Qt's xcb plugin needs.
set(system_libraries
    "^ld-linux" "^libc\\.so" "^libm\\.so" "^libmvec\\.so" "^libdl\\.so" "^librt\\.so"
    "^libpthread\\.so" "^libresolv\\.so" "^libutil\\.so" "^libanl\\.so" "^libnsl\\.so"
    "^libnss_" "^libthread_db\\.so" "^libBrokenLocale\\.so"
    "^libstdc\\+\\+\\.so" "^libgcc_s\\.so"
    "^libGL\\.so" "^libGLX\\.so" "^libGLdispatch\\.so" "^libOpenGL\\.so" "^libEGL\\.so"
    "^libGLESv[12]" "^libglapi\\.so" "^libdrm\\.so" "^libgbm\\.so" "^libvulkan\\.so"
    "^libX11\\.so" "^libX11-xcb\\.so" "^libxcb\\.so" "^libXau\\.so" "^libXdmcp\\.so"
    "^libXext\\.so" "^libXrender\\.so" "^libXfixes\\.so" "^libXi\\.so" "^libSM\\.so"
    "^libICE\\.so"
    "^libfontconfig\\.so" "^libfreetype\\.so" "^libharfbuzz\\.so" "^libexpat\\.so"
    "^libz\\.so"
    "^libp11-kit\\.so"
)

file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${VELLMORA_EXECUTABLE}"
    MODULES ${plugins}
    PRE_EXCLUDE_REGEXES ${system_libraries}
    RESOLVED_DEPENDENCIES_VAR libraries
)

# One file per library, named as the linker asks for it.
file(MAKE_DIRECTORY "${bundle}/lib")
foreach(library IN LISTS libraries)
    get_filename_component(name "${library}" NAME)
    file(REAL_PATH "${library}" source)
    file(COPY_FILE "${source}" "${bundle}/lib/${name}" ONLY_IF_DIFFERENT)
endforeach()
list(LENGTH libraries count)
message(STATUS "Bundled ${count} libraries")
