# Helpers shared by the folders of the tree.

# A static library made of every source in the calling folder. New files are picked
# up at the next build without editing the list.
function(fl_folder_library name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT _src)  # headers only, so far
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/sdk)
    target_link_libraries(${name} INTERFACE ${A_LIBS} fl_warnings)
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/sdk)
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
  target_link_libraries(${name} PRIVATE fl_warnings)
endfunction()

# One deliverable: a shared module with hidden visibility that exports only its entry points.
function(fl_add_module name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${FL_PLUGIN_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} fl_warnings)
  target_link_options(${name} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/effect-exports.map)
  # clang's sanitizer and fuzzer runtimes live in the executable that loads the module.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND FL_SANITIZE))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/effect-exports.map)
  set_property(GLOBAL APPEND PROPERTY FL_MODULES ${name})
endfunction()

# A test binary of the files in the calling folder, registered with CTest.
function(fl_add_test_folder name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${A_LIBS} fl_warnings fl_test_support fl_test_identity GTest::gtest GTest::gmock GTest::gtest_main)
  get_property(_mods GLOBAL PROPERTY FL_MODULES)
  if(_mods)
    add_dependencies(${name} ${_mods})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "FL_PLUGIN_DIR=${FL_PLUGIN_DIR};FL_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
endfunction()

# A libFuzzer target from fuzz/<source> of the calling folder (clang, with FL_BUILD_FUZZ: the
# "fuzz" preset), and its bounded run in CTest as <TEST>.LibFuzzerBoundedRun: RUNS inputs of at
# most MAX_LEN bytes from the SEEDS folders. What the run finds and adds goes into the build
# folder, never into a seed folder.
function(fl_add_fuzz_target name source)
  cmake_parse_arguments(A "" "TEST;RUNS;MAX_LEN" "LIBS;SEEDS" ${ARGN})
  add_executable(${name} fuzz/${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LIBS} fl_warnings)
  set(_corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${_corpus})
  add_test(NAME ${A_TEST}.LibFuzzerBoundedRun
           COMMAND ${name} -seed=1 -runs=${A_RUNS} -max_len=${A_MAX_LEN} -timeout=20
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${_corpus} ${A_SEEDS})
endfunction()
