target_sources(kartoteka_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FileListBox.cpp)
