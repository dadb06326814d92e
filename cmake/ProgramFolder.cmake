# Lays out build/bin as the program folder: the outside tools Debian ships are linked in at
# the places where the program looks for them. Our own stand-ins put themselves there through
# their RUNTIME_OUTPUT_DIRECTORY.
set(_links
  "x264/x264=/usr/bin/x264"
  "x264/x264_x64=/usr/bin/x264"
  "mkvtoolnix/mkvmerge=/usr/bin/mkvmerge")
set(_commands)
foreach(entry ${_links})
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 rel)
  list(GET pair 1 target)
  get_filename_component(dir ${KORVINDEL_PROGRAM_DIR}/${rel} DIRECTORY)
  list(APPEND _commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${target} ${KORVINDEL_PROGRAM_DIR}/${rel})
endforeach()
add_custom_target(program_folder ALL ${_commands}
  COMMENT "Linking Debian's x264 and mkvmerge into the program folder")

# The chime played after a job (the SoundPath default points at it).
add_executable(make_finish_wav ${CMAKE_SOURCE_DIR}/cmake/finish_wav/make_finish_wav.cpp)
set_target_properties(make_finish_wav PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/helpers)
add_custom_command(OUTPUT ${KORVINDEL_PROGRAM_DIR}/Finish.wav
  COMMAND make_finish_wav ${KORVINDEL_PROGRAM_DIR}/Finish.wav
  DEPENDS make_finish_wav
  COMMENT "Writing Finish.wav into the program folder")
add_custom_target(finish_wav ALL DEPENDS ${KORVINDEL_PROGRAM_DIR}/Finish.wav)
