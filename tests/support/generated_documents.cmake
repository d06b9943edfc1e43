# Word packages built by the tests and the benchmarks: small ones from given parts, and large ones
# generated as they are written, with a way to measure what reading one costs in a child process.
# Included from tests/support and, where the tests are not built, from bench/.
add_library(docx_builder STATIC ${CMAKE_CURRENT_LIST_DIR}/docx_builder.cpp)
target_include_directories(docx_builder PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(docx_builder PUBLIC extraction PRIVATE sentrova_warnings)

add_library(generated_documents STATIC ${CMAKE_CURRENT_LIST_DIR}/generated_documents.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/measured_child.cpp)
target_include_directories(generated_documents PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(generated_documents PUBLIC docx_builder PRIVATE sentrova_warnings)
