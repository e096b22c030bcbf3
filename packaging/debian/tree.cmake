# Run by CPack on the staged install tree, before the package is made from
# it: adds what a Debian package carries beyond the plain install.
# CPACK_MERVALE_DEBIAN_DIR is the directory holding this script,
# CPACK_MERVALE_STRIP the build's strip tool.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(src "${CPACK_MERVALE_DEBIAN_DIR}")
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(doc "${root}/usr/share/doc/mervale")

# Debian installs under /usr and /etc only; a build for another prefix
# would also have the other system-wide directory compiled in.
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "A Debian package needs a build configured with "
    "-DCMAKE_INSTALL_PREFIX=/usr (this one has "
    "${CPACK_PACKAGING_INSTALL_PREFIX}).")
endif()

# The changelog's newest entry must name the version being packaged.
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(STRINGS "${src}/changelog" first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^mervale \\(${version}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog starts with "
    "\"${first_line}\", not with an entry for ${version}.")
endif()

# Compresses `from` into `to` the Debian way: best compression, and no
# name or time stamp in the header, so that the package is reproducible.
function(gzip_into from to)
  execute_process(COMMAND gzip -9n -c "${from}" OUTPUT_FILE "${to}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${from}: ${failed}")
  endif()
  file(CHMOD "${to}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       WORLD_READ)
endfunction()

function(copy_into from to)
  get_filename_component(dir "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${from}" "${to}")
  file(CHMOD "${to}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       WORLD_READ)
endfunction()

# The install has stripped the binary of its symbols; like Debian's own
# packaging tools, also drop the sections that only name the compiler.
execute_process(COMMAND "${CPACK_MERVALE_STRIP}" --remove-section=.comment
                        --remove-section=.note "${root}/usr/bin/mervale"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "strip usr/bin/mervale: ${failed}")
endif()

set(man "${root}/usr/share/man/man1/mervale.1")
gzip_into("${man}" "${man}.gz")
file(REMOVE "${man}")

copy_into("${src}/copyright" "${doc}/copyright")
gzip_into("${src}/changelog" "${doc}/changelog.Debian.gz")
# The copyright file carries the licence.
file(REMOVE "${doc}/LICENSE")

copy_into("${src}/lintian-overrides"
          "${root}/usr/share/lintian/overrides/mervale")

# update-mime (run by a dpkg trigger) adds these to /etc/mailcap.
copy_into("${src}/mime" "${root}/usr/lib/mime/packages/mervale")

# Directories made here get the same permissions as the staged ones.
file(GLOB_RECURSE dirs LIST_DIRECTORIES true "${root}/*")
foreach(path IN LISTS dirs)
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
