target_sources(kartoteka_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NameDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unit3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unit4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unit6.cpp)
