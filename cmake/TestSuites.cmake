# Run after a test binary links (cmake -P): one CTest entry per GoogleTest suite of it, named
# <PREFIX>/<Suite>, running that suite's cases in one process. A process costs 0.07 s to start
# and leave, 0.2 s under the sanitizers, before any case runs: over a thousand small cases
# that was a fifth of the sanitizer preset's test time.
# A suite named in COSTS (lines "<entry> <seconds>") gets that cost: CTest starts the costly
# ones first, so that on a fresh build no long suite starts last on an otherwise idle core
# (after a run CTest goes by its own measures).
# In: EXE (the test binary), PREFIX, PLUGINS, FIXTURES (the tests' environment), COSTS, OUT.
file(STRINGS ${COSTS} _costs REGEX "^[^#]")
foreach(_line IN LISTS _costs)
  if(_line MATCHES "^([^ ]+) +([0-9.]+)$")
    set(_cost_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
execute_process(COMMAND ${EXE} --gtest_list_tests OUTPUT_VARIABLE _out ERROR_VARIABLE _err
                RESULT_VARIABLE _rc TIMEOUT 60)
if(NOT _rc EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${_rc}):\n${_out}${_err}")
endif()
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_text "")
foreach(_line IN LISTS _lines)
  # a suite line is its name and a dot (a typed suite adds a comment); its cases are indented
  if(_line MATCHES "^([A-Za-z_0-9/]+)\\.( .*)?$")
    set(_name "${PREFIX}/${CMAKE_MATCH_1}")
    string(APPEND _text
           "add_test([==[${_name}]==] [==[${EXE}]==] [==[--gtest_filter=${CMAKE_MATCH_1}.*]==])\n"
           "set_tests_properties([==[${_name}]==] PROPERTIES ENVIRONMENT "
           "[==[FL_PLUGIN_DIR=${PLUGINS};FL_FIXTURES=${FIXTURES}]==])\n")
    if(DEFINED _cost_${_name})
      string(APPEND _text "set_tests_properties([==[${_name}]==] PROPERTIES COST ${_cost_${_name}})\n")
    endif()
  endif()
endforeach()
if(_text STREQUAL "")
  message(FATAL_ERROR "${EXE} lists no tests")
endif()
file(WRITE ${OUT} "${_text}")
