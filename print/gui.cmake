target_sources(kartoteka_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PrintCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrintJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedPrinter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unit7.cpp)
