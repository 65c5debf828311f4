# The sample bank stand-in: the table and slots build everywhere; loading
# audio files and instruments needs libsndfile and builds on Linux only.
add_library(kestrel_sample_bank STATIC ${CMAKE_CURRENT_LIST_DIR}/sample_bank.cpp)
target_sources(kestrel_sample_bank PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sample_record_bounds.cpp)
target_link_libraries(kestrel_sample_bank PUBLIC kestrel_interface kestrel_guarded_memory PRIVATE kestrel_warnings)
target_include_directories(kestrel_sample_bank PUBLIC ${PROJECT_SOURCE_DIR})
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KESTREL_SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
  target_sources(kestrel_sample_bank PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sample_bank_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/soundfont_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sfz_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/instrument_file.cpp)
  target_link_libraries(kestrel_sample_bank PUBLIC PkgConfig::KESTREL_SNDFILE)
endif()
