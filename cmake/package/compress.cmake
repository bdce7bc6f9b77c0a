# Run by CPack between installing into its staging folder and packing it:
# gzips the manual page and the long documents as Debian keeps them (-n: no
# name or time inside, so the same sources give the same package).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*.[1-9]")
file(GLOB_RECURSE documents "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/numbrook/README.md"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/numbrook/changelog")
foreach(file IN LISTS pages documents)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${rc}")
  endif()
endforeach()
