# What `cmake --install` puts under the prefix, and the Debian package made
# from it with `cpack -G DEB`:
#   bin/                      every program that this build has
#   lib/                      libgliffenpsf.so.MAJOR (shared, with soname) and libgliffenpsf.a
#                             (lib/<multiarch>/ on Debian: lib/x86_64-linux-gnu/)
#   include/gliffen/psf.h     the library's one public header
#   lib/pkgconfig/            gliffenpsf.pc
#   lib/cmake/gliffenpsf/     find_package(gliffenpsf CONFIG): gliffenpsf::gliffenpsf
#                             (shared) and gliffenpsf::gliffenpsf_static
#   share/man/man{1,3,5}/     the manual pages in man/, compressed
#   share/doc/gliffen/        README.md, examples/ascii.txt and the copyright file
#   share/bash-completion/completions/
# Included at the end of the top CMakeLists.txt, after every program's
# folder, so that a program is installed exactly when its target exists.

# Debian and its derivatives keep libraries in lib/<multiarch>, where the
# loader, pkg-config and find_package look, under /usr/local too.
# GNUInstallDirs chooses it only when the prefix is /usr, but the package is
# installed under /usr whatever prefix the build was made with: the path is
# chosen here for every prefix (-DCMAKE_INSTALL_LIBDIR=lib still gives lib/).
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
    "Object code libraries (LIBDIR): lib/<multiarch> on Debian")
endif()
include(GNUInstallDirs)

# Fuzzing builds are never installed.
if(GLIFFEN_FUZZ)
  return()
endif()

# --- Programs --------------------------------------------------------------
set(GLIFFEN_PROGRAMS gliffen gliffen-dump gliffen-check gliffen-import gliffen-chart gliffen-install)
set(gliffen_installed_programs "")
foreach(program ${GLIFFEN_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND gliffen_installed_programs ${program})
  endif()
endforeach()

# --- The PSF library, shared and static ------------------------------------
# Built from the same sources as the `psf` target that the programs and tests
# link, as two targets of its own: the installed ones must carry install-time
# include paths, and the shared one position-independent code and a soname.
get_target_property(psf_sources psf SOURCES)
get_target_property(psf_source_dir psf SOURCE_DIR)
get_target_property(psf_include_dirs psf INCLUDE_DIRECTORIES)
list(TRANSFORM psf_sources PREPEND ${psf_source_dir}/ REGEX "^[^/]")

# The public header, wherever the library keeps it.
set(psf_public_header "")
foreach(candidate include/psf.h include/psf/psf.h psf.h)
  if(NOT psf_public_header AND EXISTS ${psf_source_dir}/${candidate})
    set(psf_public_header ${psf_source_dir}/${candidate})
  endif()
endforeach()
if(NOT psf_public_header)
  message(FATAL_ERROR "The PSF library's public header psf.h was not found under ${psf_source_dir}")
endif()

# The shared library exports the functions that psf.h declares and nothing
# else (the allocation test hooks and internal helpers stay local). The names
# are C++ names, matched by their mangled prefix _Z<length><name>.
file(READ ${psf_public_header} psf_header_text)
string(REGEX MATCHALL "[a-z_0-9]+\\(" psf_declared "${psf_header_text}")
list(TRANSFORM psf_declared REPLACE "\\($" "")
list(FILTER psf_declared INCLUDE REGEX "^psf")
list(REMOVE_DUPLICATES psf_declared)
set(psf_export_patterns "")
foreach(name ${psf_declared})
  string(LENGTH ${name} name_length)
  string(APPEND psf_export_patterns "    _Z${name_length}${name}*;\n")
endforeach()
set(psf_version_script ${PROJECT_BINARY_DIR}/gliffenpsf.map)
file(CONFIGURE OUTPUT ${psf_version_script} CONTENT
"GLIFFENPSF_${PROJECT_VERSION_MAJOR} {
  global:
${psf_export_patterns}  local:
    *;
};
")

set(gliffen_header_subdir gliffen)
foreach(kind shared static)
  if(kind STREQUAL "shared")
    set(lib_target gliffenpsf)
    add_library(${lib_target} SHARED ${psf_sources})
    set_target_properties(${lib_target} PROPERTIES
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR}
      LINK_DEPENDS ${psf_version_script})
    target_link_options(${lib_target} PRIVATE
      -Wl,--version-script=${psf_version_script} -Wl,--as-needed)
  else()
    set(lib_target gliffenpsf_static)
    add_library(${lib_target} STATIC ${psf_sources})
    set_target_properties(${lib_target} PROPERTIES OUTPUT_NAME gliffenpsf)
  endif()
  target_include_directories(${lib_target} PRIVATE ${psf_include_dirs})
  target_include_directories(${lib_target} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${gliffen_header_subdir}>)
  # The header uses inline variables.
  target_compile_features(${lib_target} INTERFACE cxx_std_17)
  set_target_properties(${lib_target} PROPERTIES EXPORT_NAME ${lib_target})
  install(TARGETS ${lib_target} EXPORT gliffenpsfTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endforeach()
install(FILES ${psf_public_header}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${gliffen_header_subdir})

# find_package(gliffenpsf CONFIG): the exported targets plus a version file.
include(CMakePackageConfigHelpers)
set(gliffen_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/gliffenpsf)
install(EXPORT gliffenpsfTargets NAMESPACE gliffenpsf:: DESTINATION ${gliffen_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/gliffenpsfConfig.cmake.in
  ${PROJECT_BINARY_DIR}/gliffenpsfConfig.cmake
  INSTALL_DESTINATION ${gliffen_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/gliffenpsfConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/gliffenpsfConfig.cmake
  ${PROJECT_BINARY_DIR}/gliffenpsfConfigVersion.cmake
  DESTINATION ${gliffen_cmake_dir})

# pkg-config: the prefix is the one given at install time (`cmake --install
# --prefix`, or CPack's /usr), so the file is written by the install step.
set(gliffen_prefix_mark "@prefix@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/gliffenpsf.pc.in ${PROJECT_BINARY_DIR}/gliffenpsf.pc.in @ONLY)
install(CODE "
  file(READ \"${PROJECT_BINARY_DIR}/gliffenpsf.pc.in\" pc_text)
  string(REPLACE \"@prefix@\" \"\${CMAKE_INSTALL_PREFIX}\" pc_text \"\${pc_text}\")
  set(pc_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/gliffenpsf.pc\")
  message(STATUS \"Installing: \${pc_file}\")
  file(WRITE \"\${pc_file}\" \"\${pc_text}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")
")

# --- Manual pages ----------------------------------------------------------
# A program's page is installed with the program; the pages of the format
# and of the library always. A page in man/ names its source "GLIFFEN" on its
# .TH line, so that it reads well from the tree (man -l man/gliffen.1); the
# installed page gets the project's version beside it, and is compressed as
# Debian's policy wants (man reads it either way).
set(gliffen_man_pages gliffen-description.5 libgliffenpsf.3)
foreach(program ${gliffen_installed_programs})
  list(APPEND gliffen_man_pages ${program}.1)
endforeach()
find_program(GLIFFEN_GZIP gzip)
foreach(page ${gliffen_man_pages})
  string(REGEX REPLACE "^.*\\.([1-9])$" "\\1" section ${page})
  set(page_source ${PROJECT_SOURCE_DIR}/man/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page_source})
  file(READ ${page_source} page_text)
  string(REGEX REPLACE "^(\\.TH [^\n]*)\"GLIFFEN( @PROJECT_VERSION@)?\"" "\\1\"GLIFFEN ${PROJECT_VERSION}\"" versioned "${page_text}")
  if(versioned STREQUAL page_text)
    message(FATAL_ERROR "man/${page}: its first line must be .TH ... \"GLIFFEN\" ..., where the version goes")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/man/${page} "${versioned}")
  if(GLIFFEN_GZIP)
    # -n: no name or time in the header, so that the package is reproducible.
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
      COMMAND ${GLIFFEN_GZIP} -9n -c ${PROJECT_BINARY_DIR}/man/${page} > ${PROJECT_BINARY_DIR}/man/${page}.gz
      DEPENDS ${PROJECT_BINARY_DIR}/man/${page} VERBATIM)
    list(APPEND gliffen_compressed_pages ${PROJECT_BINARY_DIR}/man/${page}.gz)
    install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    install(FILES ${PROJECT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endforeach()
set(gliffen_man_suffix "")
if(gliffen_compressed_pages)
  add_custom_target(gliffen_man_pages ALL DEPENDS ${gliffen_compressed_pages})
  set(gliffen_man_suffix .gz)
endif()

# `man psf_file_read` and the like: each function of psf.h has a link to the
# library's page.
foreach(name ${psf_declared})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man3/${name}.3${gliffen_man_suffix}\")
    message(STATUS \"Installing: \${link}\")
    file(CREATE_LINK libgliffenpsf.3${gliffen_man_suffix} \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
  ")
endforeach()

# The README and the example font description beside the other documents.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/ascii.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# --- bash completion -------------------------------------------------------
# Where bash-completion looks for completions loaded on demand (one file per
# command name), taken from its pkg-config file relative to its prefix, so
# that it follows the install prefix; the usual place when it is missing.
set(gliffen_completions_default ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(bash_completion_dir bash-completion completionsdir)
  pkg_get_variable(bash_completion_prefix bash-completion prefix)
  if(bash_completion_dir AND bash_completion_prefix
     AND bash_completion_dir MATCHES "^${bash_completion_prefix}/(.+)$")
    set(gliffen_completions_default ${CMAKE_MATCH_1})
  endif()
endif()
set(GLIFFEN_BASH_COMPLETION_DIR ${gliffen_completions_default} CACHE STRING
  "Where the bash completions are installed, relative to the prefix")
foreach(program ${gliffen_installed_programs})
  install(FILES ${PROJECT_SOURCE_DIR}/completion/gliffen.bash
    DESTINATION ${GLIFFEN_BASH_COMPLETION_DIR} RENAME ${program})
endforeach()

# --- Debian package --------------------------------------------------------
# cpack -G DEB in the build folder makes gliffen_<version>_<arch>.deb with
# the dependencies that dpkg-shlibdeps finds in the programs and the library.
set(CPACK_PACKAGE_NAME gliffen)
set(CPACK_PACKAGE_VENDOR "GLIFFEN")
set(CPACK_PACKAGE_CONTACT "GLIFFEN developers <gliffen@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bitmap console font (PSF1/PSF2) toolchain")
# The description names every program the package holds, one line each.
set(gliffen_summary_gliffen "turns a plain-text font description into a PSF file")
set(gliffen_summary_gliffen-dump "turns a font back into a description, or into BDF, .hex, C or PF2")
set(gliffen_summary_gliffen-check "checks a font or a description against the Linux console")
set(gliffen_summary_gliffen-import "makes a console font of BDF, PCF, OpenType, TrueType or .hex fonts")
set(gliffen_summary_gliffen-chart "draws a font's glyphs as a PNG chart")
set(gliffen_summary_gliffen-install "makes a font the console font of a system, at every boot")
set(gliffen_program_lines "")
foreach(program ${gliffen_installed_programs})
  if(NOT DEFINED gliffen_summary_${program})
    message(FATAL_ERROR "cmake/install.cmake: ${program} needs a line in the package description")
  endif()
  string(APPEND gliffen_program_lines "\n - ${program}: ${gliffen_summary_${program}}")
endforeach()
set(CPACK_PACKAGE_DESCRIPTION
"GLIFFEN makes and edits bitmap fonts for the Linux console (PC Screen Font,
PSF1 and PSF2). Its programs:${gliffen_program_lines}
It also ships the PSF library with its header, pkg-config file and CMake
package.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "kbd, console-setup")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
