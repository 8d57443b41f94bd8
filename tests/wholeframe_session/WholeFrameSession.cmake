# The whole-frame registries, the analysis session and its pipeline face. A
# temporary home until they join wholeframe/CMakeLists.txt; included by the
# tests and the benchmarks, whichever is configured first defines it.
include(${CMAKE_SOURCE_DIR}/tests/wholeframe_stages/WholeFrameStages.cmake)
if(NOT TARGET vlm_wholeframe_session)
  velmora_library(vlm_wholeframe_session
    SOURCES
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameAsync.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameErrorText.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameAnalysisRegistry.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameTrajectoryRegistry.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrameCropPlanRegistry.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrame正式分析状态.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrame正式导出资格.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrame正式分析会话.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrame正式分析会话运行.cpp
      ${CMAKE_SOURCE_DIR}/wholeframe/WholeFrame正式分析会话流水线.cpp
    DEPS vlm_wholeframe_stages vlm_wholeframe vlm_pipeline vlm_platform)
endif()
