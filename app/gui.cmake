target_sources(kartoteka_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClickLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiFont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowColor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Windows.cpp)
