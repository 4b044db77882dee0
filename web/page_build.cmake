# The page: `cmake --build build --target web` builds dist/web/ and
# dist/vornholt-intro.html with Debian's emscripten (web/CMakeLists.txt),
# from the pack and intro-frames of this build.
#
# Its Allegro is compiled with a profile that web/profile trains natively
# with clang-14, the compiler emscripten drives. The profile describes
# Allegro's code only, so only Allegro's sources can make it stale, and the
# page's compiler then stops with an error that the profile is out of date.
# The intro's own code changing does not retrain it: the first build trains
# it, `cmake --build build --target web-profile` trains it again.
find_file(EMSCRIPTEN_TOOLCHAIN Emscripten.cmake PATHS /usr/share/emscripten/cmake/Modules/Platform NO_DEFAULT_PATH)
find_program(CLANG_TOOL clang-14)
find_program(CLANGXX_TOOL clang++-14)
find_program(PROFDATA_TOOL llvm-profdata-14)
find_program(NODE_TOOL node)
if(NOT EMSCRIPTEN_TOOLCHAIN OR NOT CLANG_TOOL OR NOT CLANGXX_TOOL OR NOT PROFDATA_TOOL OR NOT NODE_TOOL)
  set(missing_message "The page needs Debian's emscripten and libclang-rt-14-dev (clang-14, llvm-profdata-14, node): \
./intro.sh web installs them, or install them and configure again (cmake -S . -B build)")
  foreach(target web web-profile)
    add_custom_target(${target}
      COMMAND ${CMAKE_COMMAND} -E echo "${missing_message}"
      COMMAND ${CMAKE_COMMAND} -E false
      VERBATIM)
  endforeach()
  return()
endif()

set(web_library_args -DALLEGRO_DIR=${LIBRARY_SOURCES}/allegro -DDUMB_DIR=${LIBRARY_SOURCES}/dumb
  -DPACK_DIR=${PACK_DIR} -DEXEDAT_TOOL=${EXEDAT_TOOL}
  -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR})

# The training build's tree, configured once; built only to train.
set(profile_dir ${CMAKE_BINARY_DIR}/web-profile)
ExternalProject_Add(web-profile-tree
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/web/profile
  BINARY_DIR ${profile_dir}
  CMAKE_ARGS -DCMAKE_C_COMPILER=${CLANG_TOOL} -DCMAKE_CXX_COMPILER=${CLANGXX_TOOL}
    -DPROFDATA_TOOL=${PROFDATA_TOOL} ${web_library_args}
  BUILD_COMMAND ""
  INSTALL_COMMAND ""
  EXCLUDE_FROM_ALL 1
  DEPENDS library-sources pack)

# Training: the training build brought up to date and run when it changed,
# the profile the page uses replaced only when it differs, so that Allegro's
# objects are compiled again only for a new profile.
set(WEB_PROFILE ${CMAKE_BINARY_DIR}/web-profile.profdata)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  # Shares this build's -j.
  set(train_build $(MAKE) -C ${profile_dir} profile)
else()
  set(train_build ${CMAKE_COMMAND} --build ${profile_dir} --target profile)
endif()
set(train_steps
  COMMAND ${train_build}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${profile_dir}/allegro.profdata ${WEB_PROFILE})
add_custom_command(OUTPUT ${WEB_PROFILE} ${train_steps}
  COMMENT "Training the page's profile: none yet"
  VERBATIM)
add_custom_target(web-profile-first DEPENDS ${WEB_PROFILE})
add_dependencies(web-profile-first web-profile-tree)
add_custom_target(web-profile ${train_steps}
  COMMENT "Training the page's profile again"
  VERBATIM)
add_dependencies(web-profile web-profile-tree)

# The page, as emcmake would configure it: Debian's toolchain file, node to
# run what it builds.
ExternalProject_Add(web
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/web
  BINARY_DIR ${CMAKE_BINARY_DIR}/web
  LIST_SEPARATOR |
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${EMSCRIPTEN_TOOLCHAIN}
    -DCMAKE_CROSSCOMPILING_EMULATOR=${NODE_TOOL}|--experimental-wasm-threads
    -DNODE_TOOL=${NODE_TOOL} -DALLEGRO_PROFILE=${WEB_PROFILE} -DINTRO_FRAMES_TOOL=${CMAKE_BINARY_DIR}/intro-frames
    -DDIST_DIR=${CMAKE_SOURCE_DIR}/dist/web ${web_library_args}
  # Its own build decides what the intro's sources, the pack or the profile
  # changed.
  BUILD_ALWAYS 1
  INSTALL_COMMAND ""
  EXCLUDE_FROM_ALL 1
  DEPENDS library-sources pack intro-frames web-profile-first)
