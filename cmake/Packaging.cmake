# Packages made with CPack, and the build flags that go with them.
#
# On Linux, a Debian package, made from a Release build for the system
# prefix:
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_INSTALL_PREFIX=/usr -DMERVALE_TESTS=OFF
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
# gives mervale_<version>-<release>_<arch>.deb in build-deb.

set(CPACK_PACKAGE_NAME mervale)
set(CPACK_PACKAGE_VENDOR "the Mervale authors")
set(CPACK_PACKAGE_CONTACT
    "Mervale maintainers <maintainers@users.noreply.c-seed-66a31c93.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turn web-form submissions into readable documents")
# Line by line, as the Debian control file shows it.
set(CPACK_PACKAGE_DESCRIPTION [[
Mervale decodes a web-form submission that arrives by e-mail in the
application/x-www-form-urlencoded encoding, writes one document from it
(through the form's own template, or as a plain-text or HTML list of
every field), and starts the viewer that the form's reader file names.

The package registers Mervale in the system mailcap for that type, both
as its viewer and for showing the fields inline in a mail client.]])
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

if(NOT WIN32)
  # The Debian hardening flags, for the Release build that a package is
  # made from (the sanitizer and fuzzing builds bring their own
  # instrumentation, and fortification needs optimisation).
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT MERVALE_SANITIZE
     AND NOT MERVALE_FUZZ)
    include(CheckPIESupported)
    check_pie_supported()
    foreach(target mervale_core mervale)
      set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
      # -U first: some compilers already define it, and a second
      # definition would warn.
      target_compile_options(${target} PRIVATE -U_FORTIFY_SOURCE
                             -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
    endforeach()
    target_link_options(mervale PRIVATE -Wl,-z,relro,-z,now)
  endif()

  set(CPACK_GENERATOR DEB)
  # The package installs into the prefix the program was built for, staged
  # through DESTDIR so that /etc stays /etc.
  set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION mail)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The shipped default.mvr opens documents with xdg-open.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/conffiles")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Adds what Debian expects beyond the install: compressed manual page,
  # copyright file, changelog, mailcap entry.
  set(CPACK_MERVALE_DEBIAN_DIR "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian")
  set(CPACK_MERVALE_STRIP "${CMAKE_STRIP}")
  set(CPACK_PRE_BUILD_SCRIPTS
      "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/tree.cmake")
endif()

include(CPack)
