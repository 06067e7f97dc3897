# The Debian package, built by CPack's DEB generator (scripts/package).
# Everything it holds comes from the install rules; the version is the
# project's.

set(OMBRIX_HOMEPAGE "https://ombrix.org")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrix-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Ombrix developers")
set(CPACK_PACKAGE_CONTACT "The Ombrix developers <dev@ombrix.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "receive phone photo and video backups over the local network")
set(CPACK_PACKAGE_DESCRIPTION
  "Ombrix Desktop is the receiving half of a phone photo-backup pair. It announces\n"
  "itself on the local network, pairs with a phone after the user allows it, and\n"
  "stores the phone's photos and videos in a folder in the user's documents,\n"
  "with a catalogue the phone can browse and thumbnails it can fetch.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# <name>_<version>_<arch>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${OMBRIX_HOMEPAGE})
# Runtime dependencies are read off the program's libraries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Thumbnails of formats other than JPEG are decoded through Qt's image plugins,
# which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-image-formats-plugins)
# Directories 0755 and files 0644/0755 regardless of the builder's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Files under /etc are the administrator's once installed: dpkg keeps their
# changes on upgrade and leaves them after "apt remove" (until a purge).
file(WRITE ${CMAKE_BINARY_DIR}/package-control/conffiles "/etc/ufw/applications.d/ombrix-desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package-control/conffiles)

include(CPack)
