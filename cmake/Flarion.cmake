# Helpers shared by the folders of the tree.

# Unity batches: the files of a target compiled up to BATCH at a time as one translation unit,
# so the headers they share (GoogleTest, the host, the standard library) are parsed once a
# batch. Files that define the same name at file scope (helpers in anonymous namespaces, macros)
# go to different batches: each file's names are read from the lines that start a definition
# at the left margin, and a file joins the first batch that shares none of them.
# With PRODUCT (the libraries, modules, host and tools) a file whose left margin defines a macro,
# changes the diagnostics or opens a namespace for the files after it would reach those files,
# so it compiles alone; so does a generated file. No warning is switched off there.
option(FL_UNITY "Compile the files of each library, module, tool and test binary in unity batches" ON)
set(FL_UNITY_TEST_BATCH 16 CACHE STRING "Most files in one unity batch of a test binary")
set(FL_UNITY_BATCH 8 CACHE STRING "Most files in one unity batch of a library, module or tool")
function(fl_unity name batch)
  if(NOT FL_UNITY)
    return()
  endif()
  cmake_parse_arguments(A "PRODUCT" "" "" ${ARGN})
  get_target_property(_files ${name} SOURCES)
  get_target_property(_dir ${name} SOURCE_DIR)
  set(_n 0)
  foreach(f IN LISTS _files)
    if(NOT f MATCHES "\\.(cpp|c)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${_dir})
    get_source_file_property(_generated ${f} TARGET_DIRECTORY ${name} GENERATED)
    string(FIND "${f}" "${CMAKE_BINARY_DIR}/" _in_build)
    if(A_PRODUCT AND (_generated OR _in_build EQUAL 0 OR NOT EXISTS ${f}))
      set_source_files_properties(${f} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    file(STRINGS ${f} _lines REGEX "^[A-Za-z_#]")
    # The batches follow what the files define: an edit that adds a macro or a clashing name
    # regroups them at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    if(A_PRODUCT)
      set(_reaching ${_lines})
      list(FILTER _reaching INCLUDE REGEX "^(#define|#undef|#pragma|using namespace)")
      if(_reaching)
        set_source_files_properties(${f} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        continue()
      endif()
    endif()
    set(_names)
    foreach(l IN LISTS _lines)
      if(l MATCHES "^(namespace|return|TEST|using namespace|static_assert|extern \"C\")")
        continue()
      endif()
      # One test a branch: every MATCHES of an OR runs, and one that fails clears CMAKE_MATCH_1.
      # "using fl::Name;" declares nothing of its own and may repeat; an alias is a definition.
      if(l MATCHES "^(struct|class|union|enum class|enum) ([A-Za-z_0-9]+)")
        list(APPEND _names ${CMAKE_MATCH_2})
      elseif(l MATCHES "^using ([A-Za-z_0-9]+) =")
        list(APPEND _names ${CMAKE_MATCH_1})
      elseif(l MATCHES "^#define ([A-Za-z_0-9]+)")
        list(APPEND _names ${CMAKE_MATCH_1})
      elseif(l MATCHES "^[A-Za-z_][A-Za-z_0-9:<>,*& ]*[ *&]([A-Za-z_][A-Za-z_0-9]*) ?[(=[{;]")
        list(APPEND _names ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set(_g 0)
    while(_g LESS _n)
      set(_clash FALSE)
      foreach(x IN LISTS _names)
        if(x IN_LIST _group${_g})
          set(_clash TRUE)
          break()
        endif()
      endforeach()
      list(LENGTH _files${_g} _size)
      if(NOT _clash AND _size LESS batch)
        break()
      endif()
      math(EXPR _g "${_g} + 1")
    endwhile()
    if(_g EQUAL _n)
      math(EXPR _n "${_n} + 1")
    endif()
    list(APPEND _group${_g} ${_names})
    list(APPEND _files${_g} ${f})
  endforeach()
  # A batch of one would only rename the object; such a file compiles as it is.
  set(_g 0)
  while(_g LESS _n)
    list(LENGTH _files${_g} _size)
    if(_size GREATER 1)
      set_source_files_properties(${_files${_g}} TARGET_DIRECTORY ${name} PROPERTIES UNITY_GROUP ${name}_${_g})
    elseif(_size EQUAL 1)
      set_source_files_properties(${_files${_g}} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    math(EXPR _g "${_g} + 1")
  endwhile()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  if(NOT A_PRODUCT)
    # A type of an anonymous namespace in an included file trips -Wsubobject-linkage: in a batch
    # every test file is an included one, each still compiled once, so the warning says nothing
    # there.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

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
  fl_unity(${name} ${FL_UNITY_BATCH} PRODUCT)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/sdk)
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
  target_link_libraries(${name} PRIVATE fl_warnings)
endfunction()

# One deliverable: a shared module with hidden visibility that exports only its entry points.
function(fl_add_module name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  fl_unity(${name} ${FL_UNITY_BATCH} PRODUCT)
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

# A test binary of the files in the calling folder, registered with CTest: one entry a suite
# (its cases in one process; the binary's --gtest_filter runs one case), or with
# -DFL_TEST_SUITES=OFF one entry a case.
option(FL_TEST_SUITES "Register each GoogleTest suite, not each case, as one CTest test" ON)
function(fl_add_test_folder name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_src})
  fl_unity(${name} ${FL_UNITY_TEST_BATCH})
  # The test files' own code at -Og: the optimiser is most of a test batch's compile (-O2 or -O1)
  # and a test spends its time in the libraries, modules and host it links, which keep the
  # preset's level. Line tables are enough for a failing test's backtrace; full debug info costs
  # a quarter of a test batch's compile.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og -g1>)
  target_link_libraries(${name} PRIVATE ${A_LIBS} fl_warnings fl_test_support fl_test_identity GTest::gtest GTest::gmock GTest::gtest_main)
  get_property(_mods GLOBAL PROPERTY FL_MODULES)
  if(_mods)
    add_dependencies(${name} ${_mods})
  endif()
  if(FL_TEST_SUITES)
    # one CTest entry a suite, its list made when the binary links
    string(REGEX REPLACE "^test_" "" _prefix ${name})
    set(_list ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    # suites with a case that may skip go case by case, so that CTest reports it skipped
    set(_skipping)
    foreach(f IN LISTS _src)
      file(STRINGS ${f} _lines REGEX "^TEST|GTEST_SKIP")
      foreach(l IN LISTS _lines)
        if(l MATCHES "^TEST[_A-Z]*\\(([A-Za-z_0-9]+),")
          set(_suite ${CMAKE_MATCH_1})
        elseif(DEFINED _suite)
          list(APPEND _skipping ${_suite})
        endif()
      endforeach()
      unset(_suite)
    endforeach()
    list(JOIN _skipping "," _skipping)
    add_custom_command(TARGET ${name} POST_BUILD BYPRODUCTS ${_list}
      COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D PREFIX=${_prefix} -D PLUGINS=${FL_PLUGIN_DIR}
              -D FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures -D COSTS=${PROJECT_SOURCE_DIR}/tests/suite-costs.txt
              -D "SKIPPING=${_skipping}"
              -D OUT=${_list} -P ${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake
      VERBATIM)
    # relinked, and so listed again, when the listing or the costs change
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake
                 ${PROJECT_SOURCE_DIR}/tests/suite-costs.txt)
    set(_include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    file(WRITE ${_include} "if(EXISTS \"${_list}\")\n  include(\"${_list}\")\nelse()\n"
                           "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "FL_PLUGIN_DIR=${FL_PLUGIN_DIR};FL_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
  endif()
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
