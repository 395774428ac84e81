# Debian package of kaflo: `cpack -G DEB` in the build folder makes
# kaflo_<version>_<arch>.deb with the player, kaflo-check (and kaflo-render
# and kaflo-make where they are built), their manual pages, the author's
# guide, the guide to serving over ssh, the web player's guide and its site
# (where it is built), the example animations and the copyright file, laid
# out under /usr as Debian lays out a program.

set(KAFLO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})

# The examples are looked up when installing, so an animation added to
# examples/ goes into the package without running CMake again.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${KAFLO_DOC_DIR}/examples
        FILES_MATCHING PATTERN "*.txt")
# The examples' README for where they are installed: the source tree's tells
# of build/ and of scripts the package does not hold.
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.installed.md
        DESTINATION ${KAFLO_DOC_DIR}/examples RENAME README.md)
# The sshd drop-in that serves an animation to an account of its own.
install(FILES ${PROJECT_SOURCE_DIR}/contrib/ssh/kaflo-watch.conf DESTINATION ${KAFLO_DOC_DIR}/examples)

install(FILES ${PROJECT_SOURCE_DIR}/docs/authoring.md ${PROJECT_SOURCE_DIR}/docs/serving.md
              ${PROJECT_SOURCE_DIR}/docs/web.md
        DESTINATION ${KAFLO_DOC_DIR})
# The web player's site (the module, the script, the wasm, the demo page and
# its examples), where the build makes it (the web tests do), for a web
# server's root: contrib/nginx/kaflo-web.conf's, for instance.
get_property(KAFLO_WEB_SITE_BUILT GLOBAL PROPERTY KAFLO_WEB_SITE)
if(KAFLO_WEB_SITE_BUILT)
  install(DIRECTORY ${KAFLO_WEB_SITE_BUILT}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/kaflo/web)
  install(FILES ${PROJECT_SOURCE_DIR}/contrib/nginx/kaflo-web.conf DESTINATION ${KAFLO_DOC_DIR}/examples)
endif()

set(KAFLO_MAINTAINER "kaflo developers <kaflo@moriban.org>")
# Machine-readable Debian copyright file.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kaflo
Upstream-Contact: @KAFLO_MAINTAINER@

Files: *
Copyright: 2026 kaflo developers
License: MIT

License: MIT
 Permission is hereby granted, free of charge, to any person obtaining a
 copy of this software and associated documentation files (the "Software"),
 to deal in the Software without restriction, including without limitation
 the rights to use, copy, modify, merge, publish, distribute, sublicense,
 and/or sell copies of the Software, and to permit persons to whom the
 Software is furnished to do so, subject to the following conditions:
 .
 The above copyright notice and this permission notice shall be included in
 all copies or substantial portions of the Software.
 .
 THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
 IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
 FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
 AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
 LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING
 FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER
 DEALINGS IN THE SOFTWARE.
]])
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${KAFLO_DOC_DIR})

# A project that takes kaflo in as a part packages itself.
if(NOT CMAKE_PROJECT_NAME STREQUAL PROJECT_NAME)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kaflo developers")
set(CPACK_PACKAGE_CONTACT ${KAFLO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "kaflo plays text-mode animations in a terminal. An animation is a plain
text file holding pictures of a fixed number of lines, shown one after
another in black on light grey at a chosen rate until the file ends or a
key is pressed.

Files are read as DOS text and drawn with the glyphs of the PC's code
page 437, so box drawing, blocks and the other PC characters look as they
did on the text screen.")
if(TARGET kaflo-render)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "

kaflo-render plays an animation the same way into an animated GIF, SVG
or WebP, an MP4 (H.264) or WebM (VP9) video, a PNG picture or an
asciicast recording, drawn as the PC's VGA drew it: the 8x16 font of
console-data in 9-pixel cells and the VGA's colours.")
endif()
if(TARGET kaflo-make)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "

kaflo-make turns a picture, an animated GIF or a video (anything
FFmpeg's libraries decode) into an animation, each cell's glyph chosen
against the pixels the PC's screen shows, and says how alike they look.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories in the package are rwxr-xr-x whatever the umask of the one
# who builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAFLO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the binary really links (dpkg-shlibdeps,
# from dpkg-dev), not from a list kept by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kaflo-check is a Python 3 script.
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
if(TARGET kaflo-render OR TARGET kaflo-make)
  # Their default font; dpkg-shlibdeps adds giflib, libpng, libwebp, zlib
  # and FFmpeg's libraries.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", console-data")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian ships manual pages gzipped; the plain page that the install rules
# lay down is compressed in the staging tree, so `cmake --install` keeps
# giving the plain one. gzip is looked for there, when a package is made.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/compress-manpages.cmake @ONLY CONTENT [[
# Runs in CPack, on the staging tree, before the package is made.
find_program(KAFLO_GZIP gzip REQUIRED)
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  # -n keeps the name and time out of the header, so the same page always
  # gives the same bytes.
  execute_process(COMMAND "${KAFLO_GZIP}" -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
]])
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/packaging/compress-manpages.cmake)

set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/" "/__pycache__/" "\\\\.swp$")

include(CPack)
