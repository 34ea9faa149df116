target_sources(kartoteka_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PageLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrintText.cpp)
