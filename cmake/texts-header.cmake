# The program's texts that the dialogue fuzzer looks for, from the tests' one
# table of them (tests/texts.json), as a header of C++ string literals in
# conversor_texts_dir: for the fuzzers, and for clang-tidy, which reads them.
set(conversor_texts_dir ${PROJECT_BINARY_DIR}/texts)
set(texts_json ${PROJECT_SOURCE_DIR}/tests/texts.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${texts_json})
file(READ ${texts_json} texts)
set(texts_header "// Made by cmake/texts-header.cmake from tests/texts.json.\n#pragma once\n#include <string_view>\n")
foreach(key farewell result_heading)
  string(JSON text GET "${texts}" ${key})
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(TOUPPER ${key} name)
  string(APPEND texts_header "inline constexpr std::string_view TEXT_${name} = \"${text}\";\n")
endforeach()
# A result line's two marks, from its form "{value}(10 = {digits}({base}":
# the one after the decimal value and the one before the base.
string(JSON result_line GET "${texts}" result_line)
if(NOT result_line MATCHES "^{value}(.+){digits}(.+){base}$")
  message(FATAL_ERROR "tests/texts.json: result_line is not {value}...{digits}...{base}")
endif()
set(RESULT_DECIMAL_END "${CMAKE_MATCH_1}")
set(RESULT_BASE_START "${CMAKE_MATCH_2}")
foreach(name RESULT_DECIMAL_END RESULT_BASE_START)
  string(REPLACE "\\" "\\\\" text "${${name}}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(APPEND texts_header "inline constexpr std::string_view TEXT_${name} = \"${text}\";\n")
endforeach()
file(CONFIGURE OUTPUT ${conversor_texts_dir}/texts.hpp CONTENT "${texts_header}" @ONLY)

