# fl_header_check: every header of the tree compiled alone, in a file that includes nothing
# else, so a header that leans on what its includer happened to include before it fails the
# build. The kernel program's parts in src/gpu/kernels/ are left out: they are one text, built
# up in the order FLKernels.h includes them. Compiled without optimisation or debug info: only
# whether it compiles counts.
file(GLOB_RECURSE _headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/sdk/*.h ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/host/*.h
     ${PROJECT_SOURCE_DIR}/tools/*.h ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/bench/*.h)
list(FILTER _headers EXCLUDE REGEX "^src/gpu/kernels/")
set(_dir ${CMAKE_BINARY_DIR}/header-check)
set(_sources)
foreach(h IN LISTS _headers)
  string(MAKE_C_IDENTIFIER ${h} _name)
  set(_src ${_dir}/${_name}.cpp)
  set(_text "#include \"${h}\"\n")
  set(_old "")
  if(EXISTS ${_src})
    file(READ ${_src} _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE ${_src} "${_text}")
  endif()
  list(APPEND _sources ${_src})
endforeach()
find_package(OpenEXR CONFIG REQUIRED)
add_library(fl_header_check OBJECT ${_sources})
target_include_directories(fl_header_check PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src
                           ${PROJECT_SOURCE_DIR}/sdk ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fl_header_check PRIVATE flhost fl_effect fl_nodes fl_panel fl_draw_scene fl_test_support
                      fl_test_scene fl_test_opencl GTest::gmock OpenEXR::OpenEXR PkgConfig::MOZJS fl_warnings)
target_compile_options(fl_header_check PRIVATE -O0 -g0)
