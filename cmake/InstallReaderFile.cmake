# Install-time step: puts the system-wide reader file default.mvr into the
# sysconfdir of the prefix being installed to, and lists it in
# install_manifest.txt. An existing file there is the administrator's own
# and is kept (and still listed, as install() lists files already up to
# date).
#
# Expects MERVALE_READER_SOURCE (the file to install) and MERVALE_SYSCONFDIR
# (the directory compiled into the program, for the warning below).

# The sysconfdir of the install-time prefix, by the rules of GNUInstallDirs,
# so that `cmake --install --prefix P` and DESTDIR staging both work.
if(CMAKE_INSTALL_PREFIX STREQUAL "/" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc "/etc")
elseif(CMAKE_INSTALL_PREFIX MATCHES "^/opt(/|$)")
  set(etc "/etc${CMAKE_INSTALL_PREFIX}")
else()
  set(etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(dir "${etc}/mervale")

if(NOT dir STREQUAL MERVALE_SYSCONFDIR)
  message(WARNING "mervale looks for its system-wide reader files in "
    "${MERVALE_SYSCONFDIR}, not in ${dir}: configure the build with "
    "-DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX} to install there.")
endif()

set(reader "$ENV{DESTDIR}${dir}/default.mvr")
if(EXISTS "${reader}")
  message(STATUS "Kept: ${reader}")
else()
  message(STATUS "Installing: ${reader}")
  if(NOT IS_DIRECTORY "$ENV{DESTDIR}${dir}")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${dir}")
    file(CHMOD "$ENV{DESTDIR}${dir}" PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  file(COPY_FILE "${MERVALE_READER_SOURCE}" "${reader}")
  file(CHMOD "${reader}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       WORLD_READ)
endif()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${reader}")
