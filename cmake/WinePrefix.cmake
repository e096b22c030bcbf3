# Sets up a Wine prefix, or stops with the reason Wine gave.
# cmake -DWINE=<wine64> -DWINEPREFIX=<dir> -P WinePrefix.cmake
# Wine makes the prefix itself, but not the directories above it.
get_filename_component(parent ${WINEPREFIX} DIRECTORY)
file(MAKE_DIRECTORY ${parent})
set(ENV{WINEPREFIX} ${WINEPREFIX})
set(ENV{WINEDEBUG} -all)
# No window may open: there may be no display at all.
set(ENV{DISPLAY} "")
execute_process(COMMAND ${WINE} wineboot --init
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out
                INPUT_FILE /dev/null TIMEOUT 300)
if(NOT result EQUAL 0 OR NOT EXISTS ${WINEPREFIX}/drive_c/windows/system32)
  message(FATAL_ERROR
    "Wine could not start (${WINE} wineboot --init gave '${result}'):\n"
    "${out}")
endif()
file(TOUCH ${WINEPREFIX}/.mervale-ready)
