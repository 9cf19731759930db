# nts_add_plugin(target OUTPUT_NAME name EXPORTS map-file LIBRARIES libs...)
# A plug-in shared library in ${CMAKE_BINARY_DIR}/plugins that exports only
# the entries its version script lists, with every symbol resolved at link
# time (not in sanitizer builds, whose runtime the host provides).
function(nts_add_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;EXPORTS" "LIBRARIES")
  add_library(${target} MODULE)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${arg_OUTPUT_NAME}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${arg_EXPORTS})
  target_link_options(${target} PRIVATE -Wl,--version-script=${arg_EXPORTS})
  if(NOT NTS_SANITIZE AND NOT NTS_TSAN)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
