# The Windows tests: the platform layer against the real system, and the
# built mervale.exe run in the layout of a Windows installation. In a cross
# build both run under Wine.
add_executable(mervale_record_args windows/record_args.cc)
target_link_libraries(mervale_record_args PRIVATE shell32)

target_sources(mervale_unit_tests PRIVATE windows/open_files_win32.cc
                                          windows/platform_win32_test.cc)
target_include_directories(mervale_unit_tests PRIVATE
                           ${CMAKE_CURRENT_SOURCE_DIR})
# The tests find the recording viewer beside themselves.
add_dependencies(mervale_unit_tests mervale_record_args)
if(TARGET mervale_wine_prefix)
  add_dependencies(mervale_unit_tests mervale_wine_prefix)
endif()
# Listing the tests starts Wine, which takes longer than a native start.
gtest_discover_tests(mervale_unit_tests DISCOVERY_TIMEOUT 120)

if(CMAKE_CROSSCOMPILING)
  # The cases share drive C: of the prefix, so they run one at a time.
  foreach(case typical_run saved_output data_styles unsafe_form_names
               spaces_in_names
               unicode_names usage error_document no_interpreter zip_package
               system_reader_file msi_package)
    add_test(NAME WineEndToEnd.${case}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine_end_to_end.sh
                     ${MERVALE_WINE} ${MERVALE_WINEPREFIX}
                     $<TARGET_FILE:mervale> ${case})
    set_tests_properties(WineEndToEnd.${case} PROPERTIES
                         RESOURCE_LOCK wine_drive_c TIMEOUT 300
                         ENVIRONMENT
                         "CPACK=${CMAKE_CPACK_COMMAND};CMAKE=${CMAKE_COMMAND}")
  endforeach()
endif()

# mervale.exe runs alone: no MinGW runtime DLLs beside it.
add_test(NAME WindowsBuild.ImportsOnlySystemDlls
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/system_dlls_only.sh
                 ${CMAKE_OBJDUMP} $<TARGET_FILE:mervale>)
