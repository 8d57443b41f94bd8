# Third-party dependencies, found once for the whole tree.
find_package(Threads REQUIRED)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs video calib3d features2d flann)
find_package(nlohmann_json 3.10 REQUIRED)
# FFmpeg serves the Qt-free media layer, which the sanitizer build tests too.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale libswresample)

# OpenCV 4.6 emits deprecation warnings under C++20: include it as a system header.
add_library(vlm_opencv INTERFACE)
target_include_directories(vlm_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(vlm_opencv INTERFACE ${OpenCV_LIBS})

if(VELMORA_BUILD_APP)
  set(CMAKE_AUTOMOC ON)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Widgets OpenGL OpenGLWidgets Multimedia Concurrent)
endif()

if(VELMORA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VELMORA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Helper for the per-folder libraries: the repository root is the include root.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The shared test clips sit beside the checkout; a worktree one folder deeper
# finds them one level further up; elsewhere pass -DVELMORA_TEST_DATA_DIR=...
set(velmora_default_data "${CMAKE_SOURCE_DIR}/../shared/data")
if(NOT EXISTS "${velmora_default_data}" AND EXISTS "${CMAKE_SOURCE_DIR}/../../shared/data")
  set(velmora_default_data "${CMAKE_SOURCE_DIR}/../../shared/data")
endif()
set(VELMORA_TEST_DATA_DIR "${velmora_default_data}" CACHE PATH "Folder of the shared test clips")

# One GoogleTest executable per area. Every test links the shared test
# support (tests/support); QT_MAIN gives it the main() with a
# QCoreApplication instead of GoogleTest's own, WIDGETS_MAIN one with a
# QApplication for tests of views.
function(velmora_test name)
  cmake_parse_arguments(ARG "QT_MAIN;WIDGETS_MAIN" "" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS_MAIN)
    set(main vlm_test_main_widgets)
  elseif(ARG_QT_MAIN)
    set(main vlm_test_main_qt)
  else()
    set(main vlm_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vlm_test_support GTest::gtest ${main})
  # Exported symbols give the crash report's stack its function names.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(${name} PRIVATE
    VELMORA_TEST_DATA_DIR="${VELMORA_TEST_DATA_DIR}"
    VELMORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(env "QT_QPA_PLATFORM=offscreen" ${ARG_ENV})
  # Each test is labelled with its executable, so a pass can pick whole targets (ctest -L).
  # A test that skips itself (GTEST_SKIP: no mount namespace on this machine,
  # say) is counted as skipped, not as passed, so the summary can name it;
  # a test that failed before it skipped prints no such line and still fails.
  # Executables holding runs of a minute and more start first where ctest has
  # no run times of its own yet (a fresh build), so a pass does not end with
  # its cores idle, waiting on the few long runs it happened to start last.
  set(cost 0)
  if(name IN_LIST VELMORA_LONG_TESTS)
    set(cost 100)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${env}" LABELS ${name}
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" COST ${cost})
endfunction()
set(VELMORA_LONG_TESTS vlm_tracking_production_run_tests pipeline_coordination_tests export_tests
  wholeframe_tests app_state_tests experiments_tests core_tests tracking_highprecision_engine_tests)
