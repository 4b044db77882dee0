# The Windows program: `cmake --build build --target windows` builds
# build/windows/vornholt-intro.exe with Debian's mingw-w64 (win/CMakeLists.txt),
# appending the pack of this build.
find_program(MINGW_CXX x86_64-w64-mingw32-g++)
find_program(PATCH_TOOL patch)
if(NOT MINGW_CXX OR NOT PATCH_TOOL OR NOT PYTHON3)
  add_custom_target(windows
    COMMAND ${CMAKE_COMMAND} -E echo "The Windows program needs Debian's mingw-w64, patch and python3: \
./intro.sh windows installs them, or install them and configure again (cmake -S . -B build)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  return()
endif()

ExternalProject_Add(windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/win
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/win/toolchain.cmake
    -DALLEGRO_DIR=${LIBRARY_SOURCES}/allegro -DDUMB_DIR=${LIBRARY_SOURCES}/dumb -DPACK_DIR=${PACK_DIR}
    -DEXEDAT_TOOL=${EXEDAT_TOOL} -DPYTHON3=${PYTHON3} -DPATCH_TOOL=${PATCH_TOOL}
    -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
  # Its own build decides what the program's sources or the pack changed.
  BUILD_ALWAYS 1
  INSTALL_COMMAND ""
  EXCLUDE_FROM_ALL 1
  DEPENDS library-sources pack)
