target_sources(kartoteka_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KeyValueGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotesEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unit1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardEditing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unit2.cpp)
