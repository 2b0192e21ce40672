# Run by CPack over its staging folder before the package is made: gzips the manual pages and
# the changelog as Debian keeps them (-9 as policy asks, -n so the package is reproducible).
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/share/(man/man[1-9]/[^/]+\\.[1-9]|doc/vindaro/changelog)$")
foreach(file IN LISTS staged)
  execute_process(COMMAND ${GZIP} -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
