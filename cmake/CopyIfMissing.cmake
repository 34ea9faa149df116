# Copies SRC to DST only when DST does not exist: the user's own settings in the program folder
# survive a rebuild.
if(NOT EXISTS "${DST}")
  file(COPY_FILE "${SRC}" "${DST}")
endif()
