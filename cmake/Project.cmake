set(VD_PLATFORM_LIBS)

# vd_platform(area deps...): the library vd_platform_<area> from platform/<area>/**.cpp.
function(vd_platform area)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/${area}/*.cpp)
  set(name vd_platform_${area})
  add_library(${name} STATIC ${srcs} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
  target_compile_definitions(${name} PUBLIC VD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(VD_PLATFORM_LIBS ${VD_PLATFORM_LIBS} ${name} PARENT_SCOPE)
endfunction()

# One test program per folder of tests/ that holds test sources (tests/fuzz excluded, and the
# folders' subfolders giving programs of their own): test_<folder name>, labelled <folder name>.
# The folders mirror the source folders (tests/content/files, tests/platform/kcp, ...); a folder's
# name is unique among them.
function(vd_tests)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
  set(seen)
  foreach(dir ${entries})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dir})
    if(rel MATCHES "^fuzz(/|$)")
      continue()
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT srcs)
      continue()
    endif()
    get_filename_component(area ${dir} NAME)
    if(area IN_LIST seen)
      message(FATAL_ERROR "tests/${rel}: another test folder is also named ${area} (test_${area})")
    endif()
    list(APPEND seen ${area})
    set(name test_${area})
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE vd_client vd_system GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
      VD_TEST_DIR="${dir}" VD_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/tests/${rel})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "VD_BINARY_DIR=${CMAKE_BINARY_DIR}" LABELS ${area})
  endforeach()
  # The order of the libraries (docs/architecture.md), and the checker's own cases.
  add_test(NAME LayerOrder COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_layers.py
    --root ${CMAKE_SOURCE_DIR})
  add_test(NAME LayerOrderChecker COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_layers.py --self-test)
  set_tests_properties(LayerOrder LayerOrderChecker PROPERTIES LABELS layers TIMEOUT 30)
endfunction()

# One benchmark program per bench/*.cpp.
function(vd_benches)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${srcs})
    get_filename_component(base ${src} NAME_WE)
    add_executable(bench_${base} ${src})
    target_link_libraries(bench_${base} PRIVATE vd_client benchmark::benchmark benchmark::benchmark_main)
    # Allocation counters replace operator new with malloc; GCC cannot see that the pair matches.
    target_compile_options(bench_${base} PRIVATE -Wno-mismatched-new-delete)
    target_compile_definitions(bench_${base} PRIVATE VD_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(base STREQUAL "text" AND TARGET PkgConfig::PIXMAN)
      # The glyph compositing's baseline is pixman's glyph cache; nothing else links it.
      target_link_libraries(bench_text PRIVATE PkgConfig::PIXMAN)
      target_compile_definitions(bench_text PRIVATE VD_BENCH_PIXMAN=1)
    endif()
    if(base STREQUAL "sprite_packer")
      # The sheet packer's baseline is stb_rect_pack (libstb-dev, header only); nothing else uses it.
      find_path(VD_STB_INCLUDE_DIR stb/stb_rect_pack.h)
      if(VD_STB_INCLUDE_DIR)
        target_include_directories(bench_sprite_packer SYSTEM PRIVATE ${VD_STB_INCLUDE_DIR})
        target_compile_definitions(bench_sprite_packer PRIVATE VD_BENCH_STB=1)
      endif()
    endif()
  endforeach()
  # The renderer's baseline is pixman's compositing; nothing else links it.
  if(TARGET bench_render AND TARGET PkgConfig::PIXMAN)
    target_link_libraries(bench_render PRIVATE PkgConfig::PIXMAN)
  endif()
endfunction()

# One libFuzzer program per tests/fuzz/*.cpp.
function(vd_fuzzers)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
  foreach(src ${srcs})
    get_filename_component(base ${src} NAME_WE)
    add_executable(fuzz_${base} ${src})
    target_link_libraries(fuzz_${base} PRIVATE vd_system)
    target_link_options(fuzz_${base} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
