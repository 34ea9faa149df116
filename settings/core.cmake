target_sources(kartoteka_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Colors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsFile.cpp)
