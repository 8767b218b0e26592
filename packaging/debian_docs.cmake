# Run by CPack while it stages the Debian package (DESTDIR is the staging
# folder): the copyright file and the changelog, compressed, in
# /usr/share/doc/zurar as Debian wants them in every package.
set(doc "$ENV{DESTDIR}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/zurar")
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${CPACK_ZURAR_PACKAGING_DIR}/copyright ${doc}/copyright)
execute_process(COMMAND ${CMAKE_COMMAND} -DMODE=gzip -DINPUT=${CPACK_ZURAR_PACKAGING_DIR}/changelog
                        -DOUTPUT=${doc}/changelog.Debian.gz -P ${CPACK_ZURAR_PACKAGING_DIR}/doc_files.cmake
                COMMAND_ERROR_IS_FATAL ANY)
