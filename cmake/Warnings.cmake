# One place for the warning flags of every target of the project.
add_library(velorina_warnings INTERFACE)
target_compile_options(velorina_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                   -Wnon-virtual-dtor -Wold-style-cast)
if(VELORINA_WERROR)
  target_compile_options(velorina_warnings INTERFACE -Werror)
endif()
