# Camera path (G3) and crop planning (G4): pure stages over the whole-frame
# core. A temporary home until they join wholeframe/CMakeLists.txt; included
# by the tests and the benchmarks, whichever is configured first defines it.
if(NOT TARGET vlm_wholeframe_stages)
  velmora_library(vlm_wholeframe_stages
    SOURCES
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameTrajectoryError.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameTrajectoryParameters.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFramePathMath.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameTrajectoryOptimizer.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameCropPlanError.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameCropPolicy.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameRenderPlan.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameCropPlanGeometry.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameCropPlanBuilder.cpp
    DEPS vlm_wholeframe_core vlm_opencv)
endif()
