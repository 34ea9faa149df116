target_sources(kartoteka_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CardArchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NewFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotesText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlatformFs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkingFolder.cpp)
