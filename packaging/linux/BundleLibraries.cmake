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

# The licenses of what the folder holds, as the Windows zip has them: beside
# Vellmora's own, the copyright file of each Debian package that a copied
# library or plugin comes from, asked of dpkg for the very files copied, so
# that the list follows what goes in.

# The paths under which dpkg may know file: as the linker found it and its
# real path, each also on the other side of a merged /usr, as dpkg knows a
# file only under the path that its package ships, /lib or /usr/lib.
function(dpkg_candidates file out)
    file(REAL_PATH "${file}" real)
    set(candidates "")
    foreach(path IN ITEMS "${file}" "${real}")
        if(path MATCHES "^/usr(/.*)$")
            list(APPEND candidates "${path}" "${CMAKE_MATCH_1}")
        else()
            list(APPEND candidates "${path}" "/usr${path}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES candidates)
    set(${out} ${candidates} PARENT_SCOPE)
endfunction()

set(queries "")
foreach(file IN LISTS libraries plugins)
    dpkg_candidates("${file}" candidates)
    list(APPEND queries ${candidates})
endforeach()
list(REMOVE_DUPLICATES queries)
# One query for all, as each costs a read of dpkg's database. It exits with 1
# for the candidates that no package ships; what it finds is all that counts.
execute_process(COMMAND dpkg-query --search ${queries}
    OUTPUT_VARIABLE owners ERROR_QUIET RESULT_VARIABLE ignored)
string(REPLACE "\n" ";" owners "${owners}")
foreach(line IN LISTS owners)
    # "libqt6core6:amd64: /usr/lib/x86_64-linux-gnu/libQt6Core.so.6"; a file
    # of two packages names both, split by ", ".
    string(FIND "${line}" ": /" at)
    if(at LESS 0 OR line MATCHES "^diversion by ")
        continue()
    endif()
    string(SUBSTRING "${line}" 0 ${at} names)
    math(EXPR at "${at} + 2")
    string(SUBSTRING "${line}" ${at} -1 path)
    string(REGEX REPLACE ":[a-z0-9]+(,|$)" "\\1" names "${names}")
    string(REPLACE ", " ";" names "${names}")
    string(MAKE_C_IDENTIFIER "${path}" key)
    set("owner_${key}" ${names})
endforeach()

set(packages "")
foreach(file IN LISTS libraries plugins)
    dpkg_candidates("${file}" candidates)
    set(found "")
    foreach(path IN LISTS candidates)
        string(MAKE_C_IDENTIFIER "${path}" key)
        list(APPEND found ${owner_${key}})
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "No Debian package owns ${file}: its license is unknown")
    endif()
    list(APPEND packages ${found})
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

file(MAKE_DIRECTORY "${bundle}/licenses")
foreach(package IN LISTS packages)
    set(copyright "/usr/share/doc/${package}/copyright")
    if(NOT EXISTS "${copyright}")
        message(FATAL_ERROR "No ${copyright}: the license of ${package} is unknown")
    endif()
    file(REAL_PATH "${copyright}" source)
    file(COPY_FILE "${source}" "${bundle}/licenses/${package}.txt" ONLY_IF_DIFFERENT)
endforeach()
list(LENGTH packages count)
message(STATUS "Licenses of ${count} packages")
