# libFuzzer harnesses and their short runs as CTest tests. Read from
# cmake/sanitizers.cmake in a clang tree, at the end of the top directory,
# so every library of the project is declared. ./test builds the target
# numbrook_fuzzers and runs `ctest -L fuzz`.
#
# Each run starts from the committed seeds in fuzz/corpus/NAME/ and writes
# what it finds into the build tree (fuzz/found/NAME/, read again by the next
# run), never into the committed seeds; a crashing input is saved as
# fuzz/artifacts/NAME-crash-... and fails the test. An input that once broke
# a check joins the seeds when the code is mended, so every run repeats it.
enable_testing()  # the tree is configured with BUILD_TESTING off

set(NUMBROOK_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzzer runs in the test suite")

add_custom_target(numbrook_fuzzers)

function(numbrook_add_fuzzer name)
  add_executable(${name}_fuzzer ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzzer.cpp)
  target_link_libraries(${name}_fuzzer PRIVATE ${ARGN})
  target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(numbrook_fuzzers ${name}_fuzzer)

  set(found ${CMAKE_BINARY_DIR}/fuzz/found/${name})
  file(MAKE_DIRECTORY ${found} ${CMAKE_BINARY_DIR}/fuzz/artifacts)
  add_test(NAME fuzz.${name}
           COMMAND ${name}_fuzzer -max_total_time=${NUMBROOK_FUZZ_SECONDS} -timeout=10
                   -rss_limit_mb=2048 -print_final_stats=1
                   -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/artifacts/${name}-
                   ${found} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

numbrook_add_fuzzer(values nbk_values)
numbrook_add_fuzzer(key_decoder nbk_term)
numbrook_add_fuzzer(data_file nbk_data_testing)
numbrook_add_fuzzer(options nbk_options nbk_values)
numbrook_add_fuzzer(help_file nbk_screen)
numbrook_add_fuzzer(plain_lines nbk_plain)

# Writes the data file seeds (run by hand: make_data_seeds fuzz/corpus/data_file).
add_executable(make_data_seeds EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/fuzz/make_data_seeds.cpp)
target_link_libraries(make_data_seeds PRIVATE nbk_data_testing)
set_target_properties(make_data_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
