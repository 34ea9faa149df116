target_sources(kartoteka_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ColorBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unit5.cpp)
