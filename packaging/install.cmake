# What `cmake --install` puts under the prefix (the same files make the
# Debian package): the program, its manual page, the README with its
# pictures, and the completion of the options for bash, zsh and fish, each
# where the shell's own package looks for them. Nothing else is written
# under the prefix, at install time or when the program runs.
include(GNUInstallDirs)

set(ZURAR_DOC_BUILD ${CMAKE_BINARY_DIR}/doc)
set(ZURAR_DOC_TOOL ${CMAKE_SOURCE_DIR}/packaging/doc_files.cmake)

add_custom_command(
  OUTPUT ${ZURAR_DOC_BUILD}/zurar.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZURAR_DOC_BUILD}
  COMMAND ${CMAKE_COMMAND} -DMODE=gzip -DINPUT=${CMAKE_SOURCE_DIR}/docs/zurar.1
          -DOUTPUT=${ZURAR_DOC_BUILD}/zurar.1.gz -P ${ZURAR_DOC_TOOL}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/zurar.1 ${ZURAR_DOC_TOOL}
  VERBATIM)
add_custom_command(
  OUTPUT ${ZURAR_DOC_BUILD}/README.md
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZURAR_DOC_BUILD}
  COMMAND ${CMAKE_COMMAND} -DMODE=readme -DINPUT=${CMAKE_SOURCE_DIR}/README.md
          -DOUTPUT=${ZURAR_DOC_BUILD}/README.md -P ${ZURAR_DOC_TOOL}
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${ZURAR_DOC_TOOL}
  VERBATIM)
add_custom_target(zurar_docs ALL DEPENDS ${ZURAR_DOC_BUILD}/zurar.1.gz ${ZURAR_DOC_BUILD}/README.md)

install(TARGETS zurar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZURAR_DOC_BUILD}/zurar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZURAR_DOC_BUILD}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/pictures/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/pictures
        FILES_MATCHING PATTERN "*.svg")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zurar.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zurar)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zurar.zsh-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _zurar)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zurar.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
