# Expat, the reference the tests, the fuzzer and the benchmark hold our XML tokenizer against.
# Included from tests/support and, where the tests are not built, from fuzz/ and bench/.
find_package(EXPAT REQUIRED)
add_library(expat_reference STATIC ${CMAKE_CURRENT_LIST_DIR}/expat_reference.cpp)
target_include_directories(expat_reference PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR})
target_compile_features(expat_reference PUBLIC cxx_std_20)
target_link_libraries(expat_reference PUBLIC EXPAT::EXPAT PRIVATE sentrova_warnings)
