# Writes FLKernelsEmbedded.h: the kernel program as one NUL-terminated text that always
# compiles as OpenCL C (first line "#define FL_OPENCL 1", then the records header with the
# node record it includes, then the kernel header with each of its part files inlined where
# it is included, in that order), and beside it the PTX (PTX may be empty). Each part starts
# with a marker line "/* ==== gpu/kernels/<part>.h ==== */", so an error in the OpenCL build
# log can be traced to its file.
file(READ ${BVH} bvh)
file(READ ${TYPES} types)
file(READ ${KERNELS} kernels)
string(REPLACE "#include \"geometry/bvh_node.h\"\n" "/* geometry/bvh_node.h, inlined: */\n${bvh}" types "${types}")
string(REPLACE "#include \"gpu/FLKernelTypes.h\"\n" "/* FLKernelTypes.h is inlined above */\n" kernels "${kernels}")
get_filename_component(src ${KERNELS} DIRECTORY)
get_filename_component(src ${src} DIRECTORY)
string(REGEX MATCHALL "#include \"gpu/kernels/[A-Za-z0-9_]+\\.h\"[^\n]*\n" parts "${kernels}")
if(NOT parts)
  message(FATAL_ERROR "${KERNELS} includes no part of the kernel program")
endif()
foreach(line IN LISTS parts)
  string(REGEX REPLACE "#include \"(gpu/kernels/[A-Za-z0-9_]+\\.h)\".*" "\\1" part "${line}")
  file(READ ${src}/${part} body)
  # Only the dialect block may ask which back end compiles the text.
  if(NOT part STREQUAL "gpu/kernels/dialect.h" AND body MATCHES "__CUDACC__|__OPENCL|FL_OPENCL|__cplusplus")
    message(FATAL_ERROR "${part} tests the dialect; only gpu/kernels/dialect.h may")
  endif()
  string(REPLACE "${line}" "/* ==== ${part} ==== */\n${body}" kernels "${kernels}")
endforeach()
if(kernels MATCHES "#include \"gpu/")
  message(FATAL_ERROR "the kernel program includes a file it cannot inline")
endif()
set(text "#define FL_OPENCL 1\n${types}${kernels}")
set(ptx "")
if(PTX)
  file(READ ${PTX} ptx)
endif()
foreach(part text ptx)
  string(FIND "${${part}}" ")FLK\"" bad)
  if(NOT bad EQUAL -1)
    message(FATAL_ERROR "the ${part} holds the raw-string delimiter")
  endif()
endforeach()
file(WRITE ${OUT}.tmp "// Generated at build time from src/gpu/FLKernelTypes.h and src/gpu/FLKernels.h; do not edit.
#pragma once
namespace fl {
inline constexpr char kKernelProgramText[] = R\"FLK(${text})FLK\";
inline constexpr char kKernelProgramPtx[] = R\"FLK(${ptx})FLK\";
}  // namespace fl
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
