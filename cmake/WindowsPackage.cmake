# The Windows release archive, kartoteka-<version>-windows-x86_64.zip: unpacked anywhere it is the
# program folder, ready to run. Besides the program and its shipped files it holds every DLL the
# program loads that Windows itself does not have: Qt's, libzip's, zlib's, SQLite's and the MinGW
# runtime's, with the Qt plugins in the folders Qt looks for beside the executable.
# Made by ./windows.sh, or by: cmake --build build-windows --target package

# The prefix of the cross-built libraries (scripts/windows-deps.sh), where zlib's and SQLite's DLLs
# lie beside Qt's.
get_target_property(kt_qtcore_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT kt_qtcore_dll)
  get_target_property(kt_qtcore_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(kt_windows_bin "${kt_qtcore_dll}" DIRECTORY)
get_filename_component(kt_windows_prefix "${kt_windows_bin}" DIRECTORY)

# The program's icon in Explorer and on the taskbar: the rendered sizes in one .ico, linked in.
enable_language(RC)
find_program(KT_ICOTOOL icotool REQUIRED)
set(kt_ico ${CMAKE_BINARY_DIR}/icons/kartoteka.ico)
set(kt_ico_pngs)
foreach(size IN ITEMS 16 24 32 48 64)
  list(APPEND kt_ico_pngs ${KT_ICON_DIR}/${size}x${size}/apps/${KT_APP_ID}.png)
endforeach()
# The largest size is kept as PNG, as Windows reads it.
set(kt_ico_large ${KT_ICON_DIR}/256x256/apps/${KT_APP_ID}.png)
add_custom_command(OUTPUT ${kt_ico}
  COMMAND ${KT_ICOTOOL} --create --output=${kt_ico} ${kt_ico_pngs} --raw=${kt_ico_large}
  DEPENDS ${kt_ico_pngs} ${kt_ico_large}
  COMMENT "Packing the Windows icon" VERBATIM)
set(kt_rc ${CMAKE_BINARY_DIR}/icons/kartoteka.rc)
file(CONFIGURE OUTPUT ${kt_rc} CONTENT "IDI_ICON1 ICON \"${kt_ico}\"\n")
set_source_files_properties(${kt_rc} PROPERTIES OBJECT_DEPENDS ${kt_ico})
target_sources(kartoteka PRIVATE ${kt_rc})

install(TARGETS kartoteka RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/resources/config.txt ${CMAKE_SOURCE_DIR}/resources/nselect.bmp
              ${CMAKE_SOURCE_DIR}/resources/CTIMNE.txt
        DESTINATION .)

# The libraries, and the plugins: the platform, the style the program asks for and the picture
# formats that are not built into Qt's Gui.
set(kt_runtime_dlls)
foreach(target IN ITEMS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport libzip::zip)
  list(APPEND kt_runtime_dlls $<TARGET_FILE:${target}>)
endforeach()
list(APPEND kt_runtime_dlls ${kt_windows_bin}/sqlite3.dll ${kt_windows_bin}/zlib1.dll)
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime's ${dll} is not found (the compiler names '${path}')")
  endif()
  get_filename_component(path "${path}" REALPATH)
  list(APPEND kt_runtime_dlls ${path})
endforeach()
install(FILES ${kt_runtime_dlls} DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
foreach(target IN ITEMS Qt6::QJpegPlugin Qt6::QGifPlugin)
  install(FILES $<TARGET_FILE:${target}> DESTINATION imageformats)
endforeach()
# Qt's own Czech texts, where Qt looks for them in a program folder of this kind (the folder of
# Qt6Core.dll with no Qt install around it).
install(FILES ${kt_windows_prefix}/translations/qtbase_cs.qm DESTINATION translations)
# CPack strips only the program; the libraries, the MinGW runtime's above all, come with their
# symbols, which Windows never reads.
install(CODE "set(kt_strip \"${CMAKE_STRIP}\")")
install(CODE [[
  file(GLOB_RECURSE kt_dlls "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.dll")
  foreach(dll IN LISTS kt_dlls)
    execute_process(COMMAND "${kt_strip}" --strip-unneeded "${dll}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
]])

# The archive needs the program only, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-windows-x86_64)
# The files lie at the archive's top: it unpacks into the folder the user chose.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
