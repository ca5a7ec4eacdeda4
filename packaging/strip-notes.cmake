# Run by CPack on the staged files before they are packed: the compiler's
# notes in the programs (.comment, .note) go as Debian's own strip step
# takes them out; CPack's stripping leaves them.
# Each package's files are staged in a directory of its own (cli/usr/bin).
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/bin/[^/]+$")
foreach(file ${files})
  execute_process(COMMAND ${CPACK_VANTOR_STRIP} --remove-section=.comment --remove-section=.note ${file}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip failed on ${file}")
  endif()
endforeach()
