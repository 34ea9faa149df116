# Making the program installable: its icons, the version it reports, and the install rules that
# both install.sh and the release archive use.
#
# The program keeps its cards and settings beside its own executable, so the executable does not go
# to bin/: the whole program folder goes to kartoteka/, and only the menu entry and the icons go to
# share/. The install is per user (install.sh), because that folder must stay writable.

# The desktop id: names the menu entry, the icon and the running program's windows alike.
set(KT_APP_ID cz.pernivak.Kartoteka)

# What main/main.cpp needs besides the libraries: the id it reports and the window icon.
# The start-up benchmark builds the same entry, so it calls this too.
function(kt_program_entry target)
  target_compile_definitions(${target} PRIVATE KT_APP_ID="${KT_APP_ID}")
  target_include_directories(${target} PRIVATE ${KT_GENERATED_DIR})
  set(icons)
  foreach(size IN ITEMS 16 32 48 64 128)
    set(png ${KT_ICON_DIR}/${size}x${size}/apps/${KT_APP_ID}.png)
    set_source_files_properties(${png} TARGET_DIRECTORY ${target} PROPERTIES QT_RESOURCE_ALIAS ${size}.png)
    list(APPEND icons ${png})
  endforeach()
  qt_add_resources(${target} kt_window_icon_${target} PREFIX /icon FILES ${icons})
  add_dependencies(${target} kt_icons)
endfunction()

# The icon in the usual hicolor sizes, rendered from the one drawing.
find_program(KT_RSVG_CONVERT rsvg-convert REQUIRED)
set(KT_ICON_SVG ${CMAKE_SOURCE_DIR}/resources/kartoteka.svg)
set(KT_ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(KT_ICONS)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
  set(dir ${KT_ICON_DIR}/${size}x${size}/apps)
  add_custom_command(OUTPUT ${dir}/${KT_APP_ID}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${KT_RSVG_CONVERT} --width ${size} --height ${size} --output ${dir}/${KT_APP_ID}.png ${KT_ICON_SVG}
    DEPENDS ${KT_ICON_SVG}
    COMMENT "Rendering the ${size}x${size} icon" VERBATIM)
  list(APPEND KT_ICONS ${dir}/${KT_APP_ID}.png)
  if(NOT WIN32)
    install(FILES ${dir}/${KT_APP_ID}.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endif()
endforeach()
add_custom_target(kt_icons ALL DEPENDS ${KT_ICONS})

# The running program's window icon comes from the same drawing, in the sizes window managers show.
kt_program_entry(kartoteka)

# On Windows the unpacked archive is the program folder, and that folder is the install.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackage.cmake)
  return()
endif()

# The program folder, ready to run: the executable beside the shipped settings and picture.
install(TARGETS kartoteka RUNTIME DESTINATION kartoteka)
install(FILES ${CMAKE_SOURCE_DIR}/resources/config.txt ${CMAKE_SOURCE_DIR}/resources/nselect.bmp
        DESTINATION kartoteka)
install(FILES ${CMAKE_SOURCE_DIR}/resources/${KT_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${KT_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps RENAME ${KT_APP_ID}.svg)
# From an unpacked archive, install.sh puts that program into the menu.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/install.sh DESTINATION .)
# What whoever unpacks the archive reads first: the packages it needs, installing, where the cards live.
install(FILES ${CMAKE_SOURCE_DIR}/resources/README.txt DESTINATION .)

# The release archive: cmake --build build --target package
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" KT_PLATFORM)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${KT_PLATFORM})
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
