# Flags of the builds that go into packages: optimised as a distribution builds, hardened, and
# holding no path of the machine they were built on.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

# The source and build folders are mapped away in file names, debug information and __FILE__.
# GCC tries the last map first, so the build folder (often inside the source folder) comes last.
add_compile_options(
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
  -ffile-prefix-map=${CMAKE_BINARY_DIR}=build
  -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2
  -fstack-protector-strong -fstack-clash-protection -fcf-protection
  -Wformat -Werror=format-security)
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,--as-needed)
