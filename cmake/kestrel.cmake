# Build helpers shared by every folder: module libraries, test programs, and
# running Windows programs under Wine.

set(KESTREL_EXPORTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/module_exports.map)

# At file scope: gtest_discover_tests needs the script path that this sets,
# which an include inside a function would keep to the function.
include(GoogleTest)

if(WIN32)
  # wine-env runs a command with this build's own 32-bit Wine prefix.
  set(KESTREL_WINE_ENV_SCRIPT ${CMAKE_BINARY_DIR}/wine-env)
  file(WRITE ${KESTREL_WINE_ENV_SCRIPT}
"#!/bin/sh
export WINEPREFIX='${CMAKE_BINARY_DIR}/wineprefix' WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
# A persistent server, with Wine's own services started here and not by the
# first test: they outlive it and would hold CTest's output pipe open.
if [ \"$1\" = --start-server ]; then
  wineserver -p >/dev/null 2>&1 </dev/null
  wineboot >/dev/null 2>&1 </dev/null
  exit 0
fi
if [ \"$1\" = --quiet ]; then
  shift
  \"$@\" >/dev/null 2>&1 </dev/null
  exit 0
fi
exec \"$@\"
")
  file(CHMOD ${KESTREL_WINE_ENV_SCRIPT} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTREL_WINE_ENV_SCRIPT} wine)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/wineprefix.stamp
    COMMAND ${KESTREL_WINE_ENV_SCRIPT} --quiet wineboot --init
    COMMAND ${KESTREL_WINE_ENV_SCRIPT} --quiet wineserver -w
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/wineprefix.stamp
    COMMENT "Creating the Wine prefix")
  add_custom_target(kestrel_wineprefix ALL DEPENDS ${CMAKE_BINARY_DIR}/wineprefix.stamp)
  set(KESTREL_HAVE_BENCHMARK OFF)
else()
  find_library(KESTREL_BENCHMARK_LIBRARY benchmark PATHS /usr/lib/i386-linux-gnu NO_DEFAULT_PATH)
  if(KESTREL_BENCHMARK_LIBRARY AND NOT SANITIZE)
    set(KESTREL_HAVE_BENCHMARK ON)
  else()
    set(KESTREL_HAVE_BENCHMARK OFF)
  endif()
endif()

# kestrel_add_module(<name> <sources>...): a module library <name>.so or
# <name>.dll in the modules folder, exporting getModuleProperties and
# makeModule only and depending on system libraries only.
function(kestrel_add_module name)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE kestrel_frame)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${KESTREL_MODULE_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${KESTREL_MODULE_DIR})
  if(WIN32)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  else()
    target_link_options(${name} PRIVATE -Wl,--version-script=${KESTREL_EXPORTS_SCRIPT})
    if(NOT SANITIZE)
      target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL
                                          -Wl,--no-undefined)
    endif()
  endif()
endfunction()

function(kestrel_setup_gtest)
  if(TARGET gtest)
    return()
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  if(WIN32)
    # One warm wineserver for the whole run; without it parallel first runs race.
    add_test(NAME wine_server_start
             COMMAND ${KESTREL_WINE_ENV_SCRIPT} --start-server)
    set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
    add_test(NAME wine_server_stop
             COMMAND ${KESTREL_WINE_ENV_SCRIPT} --quiet wineserver -k)
    set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)
  endif()
endfunction()

# kestrel_add_test(<name> SOURCES <files>... [LIBS <targets>...] [MODULES <module targets>...]):
# a GoogleTest program whose cases CTest runs one by one, natively or under Wine.
# The modules it names are built first; KESTREL_MODULE_DIR tells it where they are.
function(kestrel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;MODULES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(WIN32)
    # tests/support: runs the tests on a thread of their own, see test_main_windows.cpp.
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock kestrel_test_main)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    KESTREL_MODULE_DIR="${KESTREL_MODULE_DIR}"
    KESTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_MODULES)
    add_dependencies(${name} ${ARG_MODULES})
  endif()
  if(WIN32)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
    add_dependencies(${name} kestrel_wineprefix)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 TEST_PREFIX "windows."
      PROPERTIES FIXTURES_REQUIRED wine_server)
  elseif(SANITIZE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 TEST_PREFIX "asan."
      PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.txt")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 TEST_PREFIX "linux.")
  endif()
endfunction()
