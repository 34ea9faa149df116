target_sources(kartoteka_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CardList.cpp)
