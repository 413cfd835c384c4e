# The program-folder files of the UI string table, strings.h and unicode.c
# (UTF-16LE with a byte-order mark), generated into the program folder from
# strings_table.def, the one source of the built-in texts. The compiled-in
# table includes the same file, so identifiers, built-in texts and the exported
# language file cannot disagree. The generator also checks the source.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ossary_strings_source ${CMAKE_CURRENT_LIST_DIR}/strings_table.def)
set(ossary_strings_generator ${PROJECT_SOURCE_DIR}/scripts/gen/ui_strings.py)
set(ossary_strings_outputs ${CMAKE_BINARY_DIR}/bin/strings.h ${CMAKE_BINARY_DIR}/bin/unicode.c)

add_custom_command(
  OUTPUT ${ossary_strings_outputs}
  COMMAND Python3::Interpreter ${ossary_strings_generator} ${ossary_strings_source} ${CMAKE_BINARY_DIR}/bin
  DEPENDS ${ossary_strings_source} ${ossary_strings_generator}
  COMMENT "Generating strings.h and unicode.c"
  VERBATIM)
add_custom_target(ossary_ui_string_files ALL DEPENDS ${ossary_strings_outputs})

if(TARGET ossary_core)
  add_dependencies(ossary_core ossary_ui_string_files)
endif()
