# Run after a test binary links (cmake -P): one CTest entry per GoogleTest suite of it, named
# <PREFIX>/<Suite>, running that suite's cases in one process. A process costs 0.07 s to start
# and leave, 0.2 s under the sanitizers, before any case runs: over a thousand small cases
# that was a fifth of the sanitizer preset's test time.
# A suite named in COSTS (lines "<entry> <seconds>") gets that cost: CTest starts the costly
# ones first, so that on a fresh build no long suite starts last on an otherwise idle core
# (after a run CTest goes by its own measures); one of 30 s or more is registered case by case,
# each its share of the cost.
# A suite named in SKIPPING (comma-separated: a case of it may call GTEST_SKIP) also goes case by
# case, each entry marked skipped when its case skips; on a whole suite that mark would also
# cover a case that failed.
# In: EXE (the test binary), PREFIX, PLUGINS, FIXTURES (the tests' environment), COSTS, SKIPPING,
# OUT.
cmake_minimum_required(VERSION 3.25)
file(REMOVE ${OUT})
file(STRINGS ${COSTS} _costs REGEX "^[^#]")
foreach(_line IN LISTS _costs)
  if(_line MATCHES "^([^ ]+) ([0-9]+)$")
    set(_cost_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  else()
    message(FATAL_ERROR "${COSTS}: \"${_line}\" is not \"<folder>/<Suite> <whole seconds>\"")
  endif()
endforeach()
string(REPLACE "," ";" _skipping "${SKIPPING}")
execute_process(COMMAND ${EXE} --gtest_list_tests OUTPUT_VARIABLE _out ERROR_VARIABLE _err
                RESULT_VARIABLE _rc TIMEOUT 60)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${_rc}):\n${_out}${_err}")
endif()
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
# suites in their order, each with its cases
set(_suites)
foreach(_line IN LISTS _lines)
  # a suite line is its name and a dot (a typed suite adds a comment); its cases are indented
  if(_line MATCHES "^([A-Za-z_0-9/]+)\\.( .*)?$")
    set(_suite ${CMAKE_MATCH_1})
    list(APPEND _suites ${_suite})
    set(_cases_${_suite})
  elseif(_line MATCHES "^  ([A-Za-z_0-9/]+)" AND DEFINED _suite)
    list(APPEND _cases_${_suite} ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT _suites)
  message(FATAL_ERROR "${EXE} lists no tests")
endif()
set(_text "")
foreach(_suite IN LISTS _suites)
  set(_name "${PREFIX}/${_suite}")
  set(_filters "${_suite}.*")
  set(_cost "")
  if(DEFINED _cost_${_name})
    set(_cost ${_cost_${_name}})
  endif()
  # a suite longer than half a minute goes case by case, so both cores share it
  string(REGEX REPLACE ".*/" "" _plain ${_suite})
  set(_each FALSE)
  if(_plain IN_LIST _skipping OR (NOT _cost STREQUAL "" AND _cost GREATER_EQUAL 30))
    set(_each TRUE)
    set(_filters)
    foreach(_case IN LISTS _cases_${_suite})
      list(APPEND _filters "${_suite}.${_case}")
    endforeach()
    if(NOT _cost STREQUAL "")
      list(LENGTH _filters _n)
      math(EXPR _cost "(${_cost} + ${_n} - 1) / ${_n}")
    endif()
  endif()
  foreach(_filter IN LISTS _filters)
    string(REGEX REPLACE "\\.\\*$" "" _entry "${PREFIX}/${_filter}")
    string(APPEND _text
           "add_test([==[${_entry}]==] [==[${EXE}]==] [==[--gtest_filter=${_filter}]==])\n"
           "set_tests_properties([==[${_entry}]==] PROPERTIES ENVIRONMENT "
           "[==[FL_PLUGIN_DIR=${PLUGINS};FL_FIXTURES=${FIXTURES}]==])\n")
    if(NOT _cost STREQUAL "")
      string(APPEND _text "set_tests_properties([==[${_entry}]==] PROPERTIES COST ${_cost})\n")
    endif()
    if(_each)
      string(APPEND _text "set_tests_properties([==[${_entry}]==] PROPERTIES SKIP_REGULAR_EXPRESSION "
                          "[==[\\[  SKIPPED \\]]==])\n")
    endif()
  endforeach()
endforeach()
file(WRITE ${OUT} "${_text}")
