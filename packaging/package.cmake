# The Debian package that scripts/package builds: CPack's DEB generator over
# the install rules, under /usr. The version's Debian revision and the
# maintainer come from packaging/changelog, as in any Debian package; Depends
# comes from dpkg-shlibdeps, so it names the libraries the program links
# (the wide-character ncurses among them), and libfdisk and libnbd0, which
# the program loads itself, are named here. qemu-nbd and qemu-img,
# which serve and make images in container formats, are recommended: raw
# images work without them; so is mtools, which copies a layout's files=
# and sets its label= (layouts without them work without it).
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog zurar_changelog)
list(GET zurar_changelog 0 zurar_changelog_head)
if(NOT zurar_changelog_head MATCHES "^zurar \\(([^-)]+)-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not \"zurar (VERSION-N) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog is for ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
foreach(line ${zurar_changelog})
  if(line MATCHES "^ -- (.+>)  ")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CMAKE_MATCH_1}")
    break()
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zurar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libfdisk lists a DOS table's partitions for the whole-disk probe and reads
# and writes sfdisk's dumps, libnbd speaks to the daemon serving a container
# image; the program loads both when first wanted rather than linking them,
# so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfdisk1, libnbd0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qemu-utils, mtools")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "partitioning utility for emulated VEXA 480 and VEXA 350 SCSI adapters")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"zurar is Corvane Zurar Utility V1.4, a full-screen, keyboard-driven disk
partitioning utility for the VEXA 480 and VEXA 350 families of EISA SCSI
host adapters, in a terminal. The adapters are emulated down to their
port-level protocol; their SCSI disks are disk images (regular files or
block devices), raw or in the formats emulators keep (qcow2, VHD, VDI,
VMDK), which QEMU's own block layer serves through qemu-nbd.
.
It shows each disk's partition table, creates DOS and ZIDAZUR (type 0xFE)
partitions, deletes them, and formats them with an empty FAT12 or FAT16
file system that fsck.fat and mtools accept.")
# The copyright file and the compressed Debian changelog, which every
# package has in its documentation folder (not part of `cmake --install`).
set(CPACK_INSTALL_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/debian_docs.cmake)
set(CPACK_ZURAR_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
include(CPack)
