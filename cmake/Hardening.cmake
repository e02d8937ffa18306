# The hardening a Debian package build asks for (dpkg-buildflags' "hardening=+all" less what
# the toolchain already does by default): fortified libc calls, stack protector, position
# independent executables, and a read-only relocation table bound at start-up.
#
# Fortification needs optimisation (glibc warns, an error under -Werror, at -O0), so it is
# left out of Debug builds. The sanitizer presets switch the whole set off: their runtimes
# replace the functions fortification checks.
option(VELORINA_HARDENING "Build with the hardening flags of a Debian package" ON)

if(VELORINA_HARDENING)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
