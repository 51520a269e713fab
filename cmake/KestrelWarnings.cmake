# Warnings are errors everywhere in our own code.
add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # The formatter splits the long texts of a table into adjacent literals,
  # which clang's guess at a missing comma would take for a fault.
  add_compile_options(-Wthread-safety -Wno-string-concatenation)
endif()
