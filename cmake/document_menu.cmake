# Compiles document-menu.generated.json into pagewren_core as a raw string.
set(DOCUMENT_MENU_JSON ${SHELL_SRC}/document_menu/document-menu.generated.json)
set(DOCUMENT_MENU_CPP ${CMAKE_BINARY_DIR}/generated/document_menu_text.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DOCUMENT_MENU_JSON})

file(READ ${DOCUMENT_MENU_JSON} DOCUMENT_MENU_TEXT)
string(FIND "${DOCUMENT_MENU_TEXT}" ")document_menu\"" DOCUMENT_MENU_CLASH)
if(NOT DOCUMENT_MENU_CLASH EQUAL -1)
  message(FATAL_ERROR "document-menu.generated.json holds the raw-string delimiter")
endif()
file(CONFIGURE OUTPUT ${DOCUMENT_MENU_CPP} @ONLY CONTENT [=[
// Generated from document-menu.generated.json; do not edit.
#include "document_menu/document_menu.h"

namespace pagewren {

std::string_view document_menu_text() {
  static constexpr std::string_view text = R"document_menu(@DOCUMENT_MENU_TEXT@)document_menu";
  return text;
}

}  // namespace pagewren
]=])
target_sources(pagewren_core PRIVATE ${DOCUMENT_MENU_CPP})

# The committed file must be what the generator writes.
if(PAGEWREN_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME document_menu_generator_is_current
             COMMAND ${Python3_EXECUTABLE} ${SHELL_SRC}/document_menu/generate_menu.py --check)
    set_tests_properties(document_menu_generator_is_current PROPERTIES LABELS unit)
  endif()
endif()
