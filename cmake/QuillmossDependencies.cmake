# Every dependency is a Debian package installed by scripts/setup.sh.

find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(OpenMP REQUIRED)
find_package(TIFF REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
if(QUILLMOSS_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# ANN ships no CMake package.
find_path(ANN_INCLUDE_DIR ANN/ANN.h REQUIRED)
find_library(ANN_LIBRARY NAMES ANN ann REQUIRED)
add_library(ANN::ANN UNKNOWN IMPORTED)
set_target_properties(ANN::ANN PROPERTIES
  IMPORTED_LOCATION "${ANN_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${ANN_INCLUDE_DIR}")

if(QUILLMOSS_BUILD_GUI)
  find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets Test)
  find_package(VTK REQUIRED COMPONENTS
    CommonCore CommonDataModel CommonTransforms FiltersSources FiltersModeling FiltersCore FiltersGeneral
    IOImage ImagingCore InteractionStyle InteractionWidgets RenderingCore RenderingOpenGL2
    RenderingVolume RenderingVolumeOpenGL2 RenderingAnnotation RenderingFreeType GUISupportQt)
endif()

if(QUILLMOSS_BUILD_SEGMENTATION)
  find_package(Torch REQUIRED)
endif()

# CUDA back end of the GPU route: optional at build time.
set(QUILLMOSS_HAVE_CUDA OFF)
if(NOT QUILLMOSS_CUDA STREQUAL "OFF")
  include(CheckLanguage)
  if(NOT CMAKE_CUDA_COMPILER AND EXISTS /usr/local/cuda/bin/nvcc)
    set(CMAKE_CUDA_COMPILER /usr/local/cuda/bin/nvcc)
  endif()
  check_language(CUDA)
  if(CMAKE_CUDA_COMPILER)
    if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
      # The oldest architecture the toolkit accepts, as real code plus PTX.
      set(CMAKE_CUDA_ARCHITECTURES 75 CACHE STRING "CUDA architectures of the GPU kernels")
    endif()
    enable_language(CUDA)
    find_package(CUDAToolkit REQUIRED)
    set(QUILLMOSS_HAVE_CUDA ON)
  elseif(QUILLMOSS_CUDA STREQUAL "ON")
    message(FATAL_ERROR "QUILLMOSS_CUDA=ON but no CUDA compiler was found")
  endif()
endif()
message(STATUS "Quillmoss CUDA back end: ${QUILLMOSS_HAVE_CUDA}")
