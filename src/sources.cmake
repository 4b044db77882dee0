# The program's sources, named once for the three builds that compile them:
# the native one (CMakeLists.txt), the page (web/libraries.cmake) and the
# Windows program (win/CMakeLists.txt). The paths are absolute, so that each
# build can include this from its own folder.
set(intro_src ${CMAKE_CURRENT_LIST_DIR})
# The intro on every platform: the loop and exit transition, the layers and
# the pack.
set(intro_sources loop pack backdrop hurdler_ring spring_letters scroller scroll_text)
list(TRANSFORM intro_sources REPLACE "(.+)" "${intro_src}/\\1.cpp")
# The programs that draw without a display (the tools, the tests, the
# page): the stand-in screen, and the intro's passes drawn on it.
set(intro_headless_sources ${intro_src}/headless.cpp ${intro_src}/headless_intro.cpp)
# main(), and what each platform gives it behind platform.h. On Linux the
# unpacked pack's file and the safeguards, which the tools and tests take
# too, and the start-up, the intro's alone. The page's is web/page_platform.cpp.
set(intro_main_sources ${intro_src}/main.cpp)
set(intro_linux_pack_sources ${intro_src}/platform/linux_pack.cpp)
set(intro_linux_safeguard_sources ${intro_src}/platform/linux_safeguards.cpp)
set(intro_linux_startup_sources ${intro_src}/platform/linux_startup.cpp)
set(intro_windows_sources ${intro_src}/platform/windows.cpp)
