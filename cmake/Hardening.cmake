# The hardening a Debian package build asks for (dpkg-buildflags' "hardening=+all"), in the
# optimised configurations the package is built from: fortified libc calls, stack protector,
# position independent executables, and a read-only relocation table bound at start-up.
#
# Debug builds are left as they are: fortification needs optimisation (glibc warns at -O0, an
# error under -Werror), and the development build stays the same as before. The sanitizer
# presets switch the set off: their runtimes replace the functions fortification checks.
option(VELORINA_HARDENING "Build optimised configurations with a Debian package's hardening" ON)

if(VELORINA_HARDENING)
  set(optimised "$<NOT:$<CONFIG:Debug>>")
  add_compile_options("$<${optimised}:-fstack-protector-strong;-fPIE;-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options("$<${optimised}:-pie;LINKER:-z,relro;LINKER:-z,now>")
endif()
