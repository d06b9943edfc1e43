# Read after project() by the mac-like preset (CMAKE_PROJECT_sentrova_INCLUDE). Every program is
# linked with the imitation of F_FULLFSYNC, which the linker puts in the way of each call of
# fcntl(); its object goes into every target, so that it is there whatever the order of the
# libraries. The configure stops unless the Mac's types and words took.
add_library(mac_like_system OBJECT ${CMAKE_CURRENT_LIST_DIR}/full_fsync.c)
link_libraries(mac_like_system)
add_link_options(-Wl,--wrap=fcntl)

try_compile(imitation_took ${CMAKE_BINARY_DIR}/mac-like-check
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/check_imitation.cpp
            CXX_STANDARD 20 OUTPUT_VARIABLE imitation_output)
if(NOT imitation_took)
    message(FATAL_ERROR "the Mac's types and words are not imitated:\n${imitation_output}")
endif()

# GCC 12 optimising warns that a std::string concatenation inlined into the tokenizer's fuzzer
# may overlap itself, a false warning of that compiler which no other build meets.
add_compile_options($<$<STREQUAL:$<TARGET_PROPERTY:NAME>,xml_tokenizer_fuzz>:-Wno-restrict>)
