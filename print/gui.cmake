target_sources(kartoteka_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PrintCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrintJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedPrinter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unit7.cpp)

# Where Qt prints through CUPS, the job's fate is read from CUPS itself (see PrintJob.cpp).
find_package(Cups QUIET)
if(Cups_FOUND OR CUPS_FOUND)
  target_link_libraries(kartoteka_gui PRIVATE Cups::Cups)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/PrintJob.cpp APPEND PROPERTY COMPILE_DEFINITIONS KT_HAVE_CUPS)
endif()
