# The Debian packages (`make package`, or cpack in the build folder):
#   quilvo          the programs and their data (component runtime)
#   quilvo-dev      the libraries, headers and CMake package (component development)
#   quilvo-dbgsym   the programs' debugging information, by build id
#                   (/usr/lib/debug/.build-id/xx/yyyy.debug)
# CPack strips the programs of quilvo as it moves their debugging information into the dbgsym
# package, so CPACK_STRIP_FILES stays off (it would strip them before the split). The
# dependencies of quilvo are computed by dpkg-shlibdeps from what the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilvo)
set(CPACK_PACKAGE_VENDOR "Quilvo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quilvo maintainers <maintainers@quilvo.com.br>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quilvo.com.br/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Permissions as Debian wants them (0755 folders, 0644 data), whatever the umask of the build.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quilvo)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_DEBUGINFO_PACKAGE ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"automatic updates of the Quilvo and Morvane applications
The tray program Quilvo2.exe checks the maker's update server every hour,
shows what is new, downloads the files of a new release, checks their
signatures and installs them all or nothing, restarting the application when
its own files change.
.
quilvo-update does the same on the command line, quilvo-publish signs
releases and builds the folders the server offers, and patcher.exe applies
the releases' patches.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME quilvo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Static libraries: what they link is the program's to link, so the development files.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libcurl4-openssl-dev | libcurl-dev, libsodium-dev, libmspack-dev, qt6-base-dev, pkgconf | pkg-config")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"update engine of Quilvo for embedding in programs
Static libraries, headers and the CMake package of the Quilvo update engine
and its Qt windows: find_package(Quilvo) gives the targets Quilvo::engine and
Quilvo::ui_qt, which a Qt Widgets program links to check for updates, show
what is new and download and install a release.")

include(CPack)
