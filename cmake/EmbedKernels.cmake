# Writes FLKernelsEmbedded.h: the kernel program as one NUL-terminated text that always
# compiles as OpenCL C (first line "#define FL_OPENCL 1", then the records header with the
# node record it includes, then the kernel header), and beside it the PTX (PTX may be empty).
file(READ ${BVH} bvh)
file(READ ${TYPES} types)
file(READ ${KERNELS} kernels)
string(REPLACE "#include \"geometry/bvh_node.h\"\n" "/* geometry/bvh_node.h, inlined: */\n${bvh}" types "${types}")
string(REPLACE "#include \"gpu/FLKernelTypes.h\"\n" "/* FLKernelTypes.h is inlined above */\n" kernels "${kernels}")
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
