# Build helpers shared by every folder: module libraries, test programs, and
# running Windows programs under Wine.

set(KESTREL_EXPORTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/module_exports.map)

# At file scope: gtest_discover_tests needs the script path that this sets,
# which an include inside a function would keep to the function.
include(GoogleTest)

# Temporary files of the tests stay inside this build tree, so that two builds
# testing at once never share a file name.
set(KESTREL_TEST_TMPDIR ${CMAKE_BINARY_DIR}/test_tmp/)
file(MAKE_DIRECTORY ${KESTREL_TEST_TMPDIR})

# Warnings for the code of this project (not for the libraries it builds from
# source); every target links one of these two.
add_library(kestrel_warnings INTERFACE)
target_compile_options(kestrel_warnings INTERFACE -Wall -Wextra)
# The frame and the module libraries also warn about implicit narrowing and
# sign changes, shadowed names and C-style casts.
add_library(kestrel_module_warnings INTERFACE)
target_compile_options(kestrel_module_warnings INTERFACE
  -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)
target_link_libraries(kestrel_module_warnings INTERFACE kestrel_warnings)

if(WIN32)
  # Windows programs run under Wine with this build's own 32-bit prefix.
  set(KESTREL_WINE_ENV ${CMAKE_CURRENT_LIST_DIR}/wine_env.sh ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTREL_WINE_ENV} wine)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/wineprefix.stamp
    COMMAND ${KESTREL_WINE_ENV} --quiet wineboot --init
    COMMAND ${KESTREL_WINE_ENV} --quiet wineserver -w
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/wineprefix.stamp
    COMMENT "Creating the Wine prefix")
  add_custom_target(kestrel_wineprefix ALL DEPENDS ${CMAKE_BINARY_DIR}/wineprefix.stamp)
endif()

# kestrel_add_module(<name> <sources>...): a module library <name>.so or
# <name>.dll in the modules folder, exporting getModuleProperties and
# makeModule only and depending on system libraries only.
function(kestrel_add_module name)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE kestrel_frame kestrel_module_warnings)
  set_property(GLOBAL APPEND PROPERTY KESTREL_MODULES ${name})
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
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(WIN32)
    # One warm wineserver for the whole run; without it parallel first runs race.
    add_test(NAME wine_server_start
             COMMAND ${KESTREL_WINE_ENV} --start-server)
    set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
    add_test(NAME wine_server_stop
             COMMAND ${KESTREL_WINE_ENV} --quiet wineserver -k)
    set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)
  endif()
endfunction()

# kestrel_add_test(<name> SOURCES <files>... [LIBS <targets>...] [MODULES <module targets>...]):
# a GoogleTest program whose cases CTest runs one by one, natively or under Wine,
# with the helpers of tests/support ("support/...").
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
  target_link_libraries(${name} PRIVATE kestrel_test_support kestrel_warnings)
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
      PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.txt"
                 ENVIRONMENT_MODIFICATION "TEST_TMPDIR=set:${KESTREL_TEST_TMPDIR}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 TEST_PREFIX "linux."
      PROPERTIES ENVIRONMENT_MODIFICATION "TEST_TMPDIR=set:${KESTREL_TEST_TMPDIR}")
  endif()
endfunction()
