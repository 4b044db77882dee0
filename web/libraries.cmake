# Allegro's drawing core and DUMB from their upstream sources, and the
# program's own passes: what the page and the build that trains its profile
# both compile.

# Allegro as a Unix library without a platform: C blitters only, every
# colour depth, no X11, console, threads or modules. Its generic files are
# the ones its own build lists; the linker keeps only what the intro uses.
set(ALLEGRO_UNIX 1)
set(ALLEGRO_COLOR8 1)
set(ALLEGRO_COLOR16 1)
set(ALLEGRO_COLOR24 1)
set(ALLEGRO_COLOR32 1)
set(ALLEGRO_LITTLE_ENDIAN 1)
set(ALLEGRO_NO_ASM 1)
foreach(h DIRENT_H INTTYPES_H STDINT_H SYS_STAT_H SYS_TIME_H SYS_UTSNAME_H MEMCMP MKSTEMP SYSCONF)
  set(ALLEGRO_HAVE_${h} 1)
endforeach()
set(config_dir ${CMAKE_BINARY_DIR}/allegro_config/allegro/platform)
configure_file(${ALLEGRO_DIR}/include/allegro/platform/alplatf.h.cmake ${config_dir}/alplatf.h)
configure_file(${ALLEGRO_DIR}/include/allegro/platform/alunixac.h.cmake ${config_dir}/alunixac.h)

include(${ALLEGRO_DIR}/cmake/FileList.cmake)
set(allegro_sources ${ALLEGRO_SRC_FILES} ${ALLEGRO_SRC_C_FILES} src/unix/usystem.c src/unix/ufile.c src/unix/udrvlist.c)
list(TRANSFORM allegro_sources PREPEND ${ALLEGRO_DIR}/)
add_library(allegro STATIC ${allegro_sources} ${CMAKE_CURRENT_LIST_DIR}/no_timer_drivers.c)
target_include_directories(allegro PUBLIC ${CMAKE_BINARY_DIR}/allegro_config ${ALLEGRO_DIR}/include)
target_compile_definitions(allegro PRIVATE ALLEGRO_SRC)
# Allegro's own warnings are not the program's. Unlike -w, which silences
# even warnings made errors, this lets the page turn the profile's back on.
target_compile_options(allegro PRIVATE -Wno-everything)

# DUMB: its core, helpers, module readers and renderer, and its Allegro glue,
# at -O2 as upstream builds it but without -ffast-math, whose results the
# native library's need not match.
file(GLOB dumb_sources ${DUMB_DIR}/src/core/*.c ${DUMB_DIR}/src/helpers/*.c ${DUMB_DIR}/src/it/*.c ${DUMB_DIR}/src/allegro/*.c)
add_library(dumb STATIC ${dumb_sources})
target_include_directories(dumb PUBLIC ${DUMB_DIR}/include)
target_link_libraries(dumb PUBLIC allegro)
target_compile_options(dumb PRIVATE -w)
# Neither library warns, so warnings as errors concern neither: switching
# them does not compile the libraries again.
set_target_properties(allegro dumb PROPERTIES COMPILE_WARNING_AS_ERROR OFF)

include(${INTRO_DIR}/src/sources.cmake)
list(APPEND intro_sources ${intro_headless_sources})
