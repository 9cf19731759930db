# nts_add_plugin(target OUTPUT_NAME name EXPORTS map-file LIBRARIES libs...
#                [INSTALL_DESTINATION dir] [OUTPUT_DIRECTORY dir])
# A plug-in shared library that exports only the entries its version script
# lists, with every symbol resolved at link time (not in sanitizer builds,
# whose runtime the host provides). A deliverable is built into
# ${CMAKE_BINARY_DIR}/plugins and installed to INSTALL_DESTINATION under the
# install prefix; a plug-in for the tests alone names its OUTPUT_DIRECTORY
# and no INSTALL_DESTINATION.
function(nts_add_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;EXPORTS;INSTALL_DESTINATION;OUTPUT_DIRECTORY"
                        "LIBRARIES")
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)
  endif()
  add_library(${target} MODULE)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${arg_OUTPUT_NAME}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${arg_EXPORTS})
  target_link_options(${target} PRIVATE -Wl,--version-script=${arg_EXPORTS})
  if(NOT NTS_SANITIZE AND NOT NTS_TSAN)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  if(arg_INSTALL_DESTINATION)
    install(TARGETS ${target} LIBRARY DESTINATION ${arg_INSTALL_DESTINATION})
  endif()
endfunction()
