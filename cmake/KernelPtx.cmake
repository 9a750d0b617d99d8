# The CUDA module of the kernel program: PTX for sm_50 (ISA 6.0, 64-bit addresses), made at
# build time from FLKernelTypes.h, FLKernels.h and its parts (FL_KERNEL_PARTS) with clang,
# which still targets sm_50 (the CUDA 13 toolkit's own compiler starts at compute_75). Math
# comes from the toolkit's libdevice. Sets FL_KERNEL_PTX to the checked PTX file, or to ""
# when clang or the toolkit is missing: the build then embeds an empty PTX and the CUDA back
# end reports that it has none.
find_program(FL_CLANG_CUDA NAMES clang-14 DOC "clang that compiles the kernel program to PTX")
# The toolkit is found the usual ways (CUDAToolkit_ROOT, CUDA_PATH, nvcc on PATH,
# /usr/local/cuda), never by a fixed version.
find_package(CUDAToolkit QUIET)
set(_hints)
if(CUDAToolkit_FOUND)
  list(APPEND _hints ${CUDAToolkit_LIBRARY_ROOT} ${CUDAToolkit_BIN_DIR}/..)
endif()
find_file(FL_LIBDEVICE libdevice.10.bc HINTS ${_hints} PATH_SUFFIXES nvvm/libdevice NO_DEFAULT_PATH)
find_program(FL_PTXAS ptxas HINTS ${CUDAToolkit_BIN_DIR})

set(FL_KERNEL_PTX "")
if(NOT FL_CLANG_CUDA OR NOT FL_LIBDEVICE)
  message(WARNING "No clang-14 or no CUDA toolkit with libdevice: the kernel program is embedded "
                  "without PTX, so the CUDA back end will have no module (OpenCL and the CPU are unaffected)")
  return()
endif()

set(_dir ${CMAKE_CURRENT_BINARY_DIR}/ptx)
set(_src ${PROJECT_SOURCE_DIR}/src/gpu/FLKernels.h)
set(_deps ${_src} ${FL_KERNEL_PARTS} ${PROJECT_SOURCE_DIR}/src/gpu/FLKernelTypes.h ${PROJECT_SOURCE_DIR}/src/geometry/bvh_node.h)
# -D__CUDACC__: under -nocudainc clang defines none of the CUDA words; the dialect block
# gives the rest. No contraction and no flushing, as on every other back end.
set(_flags -x cuda --cuda-device-only --cuda-gpu-arch=sm_50 -nocudainc -nocudalib
    -Xclang -target-feature -Xclang +ptx60 -D__CUDACC__ -O3 -ffp-contract=off -fno-fast-math
    -fno-cuda-flush-denormals-to-zero -I${PROJECT_SOURCE_DIR}/src -Wall -Wextra -Werror=double-promotion
    -Wno-unknown-cuda-version -Wno-unused-function)
add_custom_command(
  OUTPUT ${_dir}/kernels.ptx
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
  # Before libdevice is linked, so only the program's own code is looked at for doubles.
  COMMAND ${FL_CLANG_CUDA} ${_flags} -S -o ${_dir}/own.ptx ${_src}
  COMMAND ${FL_CLANG_CUDA} ${_flags} -Xclang -mlink-builtin-bitcode -Xclang ${FL_LIBDEVICE} -S
          -o ${_dir}/linked.ptx ${_src}
  COMMAND ${CMAKE_COMMAND} -DOWN=${_dir}/own.ptx -DPTX=${_dir}/linked.ptx -DPTXAS=${FL_PTXAS}
          -DOUT=${_dir}/kernels.ptx -P ${PROJECT_SOURCE_DIR}/cmake/CheckPtx.cmake
  DEPENDS ${_deps} ${PROJECT_SOURCE_DIR}/cmake/CheckPtx.cmake
  COMMENT "Compiling the kernel program to PTX"
  VERBATIM)
set(FL_KERNEL_PTX ${_dir}/kernels.ptx)
