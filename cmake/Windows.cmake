# The Windows build: a statically linked mervale.exe that runs on its own,
# its unit tests and an end-to-end suite run through Wine when the build is
# a cross build from Linux, and a ZIP package.

# No MinGW runtime DLLs beside the exe: libgcc, libstdc++ and winpthread go
# into it, leaving only the system's own DLLs to be imported.
if(MINGW)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# No system-wide directory is built in: the places for reader files and
# templates beyond the program's own are Windows' known folders for
# application data, which the program asks the system for.
set(MERVALE_SYSCONFDIR "")

if(CMAKE_CROSSCOMPILING AND MERVALE_TESTS)
  # Every Windows program that the build or ctest starts runs through Wine,
  # in a prefix of the build's own so that no one's ~/.wine is touched.
  set(MERVALE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
      "Wine prefix in which the tests run")
  # Debian's wine64 package puts the loader in /usr/lib/wine; the wine
  # package adds /usr/bin/wine on top of it.
  find_program(MERVALE_WINE NAMES wine64 wine
               PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
  if(NOT MERVALE_WINE)
    message(FATAL_ERROR
      "Wine was not found, so the Windows tests can't run: install Debian's "
      "wine64 package, or configure with -DMERVALE_TESTS=OFF.")
  endif()
  set(MERVALE_WINE_RUN
      ${CMAKE_COMMAND} -E env WINEPREFIX=${MERVALE_WINEPREFIX} WINEDEBUG=-all
      ${MERVALE_WINE})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MERVALE_WINE_RUN})

  # The prefix is set up once, before the first test program runs (listing
  # the tests at build time runs them), so that parallel first starts
  # don't race; a Wine that can't start stops the build here and says why.
  add_custom_command(
    OUTPUT ${MERVALE_WINEPREFIX}/.mervale-ready
    COMMAND ${CMAKE_COMMAND} -DWINE=${MERVALE_WINE}
            -DWINEPREFIX=${MERVALE_WINEPREFIX}
            -P ${CMAKE_CURRENT_LIST_DIR}/WinePrefix.cmake
    COMMENT "Setting up the Wine prefix ${MERVALE_WINEPREFIX}"
    VERBATIM)
  add_custom_target(mervale_wine_prefix
                    DEPENDS ${MERVALE_WINEPREFIX}/.mervale-ready)
endif()

# GoogleTest built with this compiler: from Debian's googletest sources where
# they are, else the pinned release.
if(MERVALE_TESTS AND NOT TARGET GTest::gtest_main)
  set(MERVALE_GTEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest sources to build for Windows")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  if(EXISTS ${MERVALE_GTEST_SOURCE}/CMakeLists.txt)
    add_subdirectory(${MERVALE_GTEST_SOURCE}
                     ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    include(FetchContent)
    FetchContent_Declare(googletest
      URL https://github.com/google/googletest/archive/refs/tags/v1.14.0.tar.gz
      URL_HASH SHA256=8ad598c73ad796e0d8280b082cebd82a630d73e73cd3c70057938a6501bba5d7)
    FetchContent_MakeAvailable(googletest)
  endif()
endif()

# The ZIP package: one folder that is the program directory, holding
# mervale.exe with the reader file beside it, as Mervale looks for its
# reader files and templates in its own directory. Only the `windows`
# component goes in, not the POSIX installation's manual and desktop entry.
# The rules are made once the top-level file has defined mervale.
# Its README.txt speaks of Windows alone, with the line ends Notepad
# expects.
configure_file(packaging/windows/README.txt.in
               ${CMAKE_BINARY_DIR}/windows/README.txt @ONLY NEWLINE_STYLE CRLF)
function(mervale_windows_package)
  install(TARGETS mervale RUNTIME DESTINATION . COMPONENT windows)
  install(FILES packaging/windows/default.mvr
                ${CMAKE_BINARY_DIR}/windows/README.txt LICENSE
          DESTINATION . COMPONENT windows)
  install(FILES examples/order.dat examples/order.mvr examples/order.mvt
          DESTINATION examples COMPONENT windows)
endfunction()
cmake_language(DEFER CALL mervale_windows_package)

# The installer: `cmake --build build-win --target msi` gives
# mervale-VERSION-x64.msi in the build folder, made with wixl and msibuild
# (Debian's wixl and msitools packages) from a staging folder that holds
# what it installs.
find_program(MERVALE_WIXL wixl)
find_program(MERVALE_MSIBUILD msibuild)
set(MERVALE_MSI ${CMAKE_BINARY_DIR}/mervale-${PROJECT_VERSION}-x64.msi)
set(stage ${CMAKE_BINARY_DIR}/msi-stage)
set(windows_dir ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows)
if(MERVALE_WIXL AND MERVALE_MSIBUILD)
  add_custom_command(
    OUTPUT ${MERVALE_MSI}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_STRIP} -o ${stage}/mervale.exe $<TARGET_FILE:mervale>
    COMMAND ${CMAKE_COMMAND} -E copy ${windows_dir}/default.mvr
            ${windows_dir}/mervale.wxs ${CMAKE_BINARY_DIR}/windows/README.txt
            ${stage}
    COMMAND ${CMAKE_COMMAND} -E env WIXL=${MERVALE_WIXL}
            MSIBUILD=${MERVALE_MSIBUILD}
            sh ${windows_dir}/make_msi.sh ${stage} ${PROJECT_VERSION}
            ${MERVALE_MSI}
    DEPENDS mervale ${windows_dir}/default.mvr ${windows_dir}/mervale.wxs
            ${windows_dir}/make_msi.sh ${CMAKE_BINARY_DIR}/windows/README.txt
    COMMENT "Building the installer ${MERVALE_MSI}"
    VERBATIM)
  add_custom_target(msi DEPENDS ${MERVALE_MSI})
else()
  add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -E echo
            "The installer needs wixl and msibuild: install Debian's wixl and msitools packages."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME mervale-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};mervale;windows;/")
# cmake/Packaging.cmake includes CPack for every system.
