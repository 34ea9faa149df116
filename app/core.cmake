target_sources(kartoteka_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EndProcess.cpp)
