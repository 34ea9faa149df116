target_sources(kartoteka_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RecoveryCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecoveryWriter.cpp)
