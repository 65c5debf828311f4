# Tests of the sample bank stand-in; loading files and instruments is Linux only.
set(sample_bank_test_sources ${CMAKE_CURRENT_LIST_DIR}/sample_bank_test.cpp)
if(NOT WIN32)
  list(APPEND sample_bank_test_sources ${CMAKE_CURRENT_LIST_DIR}/sample_bank_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/instrument_file_test.cpp)
endif()
kestrel_add_test(sample_bank_tests SOURCES ${sample_bank_test_sources} LIBS kestrel_sample_bank kestrel_test_support)
