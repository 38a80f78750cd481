# Helpers shared by every folder's CMakeLists.txt.

# zelk_headers(TARGET): TARGET, and whatever links it, may include this folder's headers by their path
# from the project root ("files/file_layer.h"), and no other folder's. The include directory is a folder
# of the build tree that holds only a link named like this folder and pointing to it
# (build/include/files/files -> files/), so each library's include path reaches exactly the folders of
# the libraries it links. A library links what it includes: PUBLIC where its own headers include it,
# PRIVATE otherwise.
function(zelk_headers target)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" root ${folder})
  set(root ${CMAKE_BINARY_DIR}/include/${root})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# GoogleTest: Debian's prebuilt libraries natively; for the mingw-w64 build the sources Debian ships in
# /usr/src/googletest, compiled with the cross compiler, so the Windows tests run under Wine.
macro(zelk_find_gtest)
  if(CMAKE_CROSSCOMPILING)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main gmock gmock_main)
      target_compile_options(${t} PRIVATE -w)
    endforeach()
  else()
    find_package(GTest REQUIRED)
    add_library(gtest ALIAS GTest::gtest)
    add_library(gtest_main ALIAS GTest::gtest_main)
    add_library(gmock ALIAS GTest::gmock)
  endif()
endmacro()

# zelk_test(NAME SOURCES... LIBS libs... [LABEL unit|gl|e2e] [ENV var=value...] [NATIVE_ONLY] [THREADS])
# A GoogleTest program beside the code it tests, registered as one CTest test. In the Windows build it
# runs under Wine; NATIVE_ONLY tests exercise the Linux host (environment, folders) and are left out.
# THREADS adds the label `threads`: a unit test that starts threads, which `make tsan` runs beside the
# gl and e2e tests (those all start the render thread).
function(zelk_test name)
  cmake_parse_arguments(T "NATIVE_ONLY;THREADS" "LABEL;WORKDIR" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ZELK_TESTS OR (T_NATIVE_ONLY AND CMAKE_CROSSCOMPILING))
    return()
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock gtest_main)
  if(NOT T_WORKDIR)
    set(T_WORKDIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(CMAKE_CROSSCOMPILING)
    target_link_options(${name} PRIVATE -static)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:${name}>
             WORKING_DIRECTORY ${T_WORKDIR})
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${T_WORKDIR})
  endif()
  # Unit tests never see a display, so message boxes fall back to standard error and cannot block.
  if(T_LABEL STREQUAL "unit")
    list(APPEND T_ENV "DISPLAY=" "WAYLAND_DISPLAY=" "SDL_VIDEODRIVER=dummy")
  endif()
  set(labels ${T_LABEL})
  if(T_THREADS)
    list(APPEND labels threads)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${T_ENV}" TIMEOUT 600)
endfunction()

# zelk_fuzzer(NAME SOURCES... LIBS libs... DICT file SEEDS kind)
# A libFuzzer target beside the code it feeds, built only with ZELK_FUZZ (clang). SEEDS names the seed
# folder scripts/fuzz-seeds.py writes for it. scripts/fuzz.sh runs every target in the list.
function(zelk_fuzzer name)
  cmake_parse_arguments(F "" "DICT;SEEDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ZELK_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZELK_FUZZERS
               "${name} $<TARGET_FILE:${name}> ${CMAKE_CURRENT_SOURCE_DIR}/${F_DICT} ${F_SEEDS}")
  add_dependencies(zelk_fuzzers ${name})
endfunction()

if(ZELK_FUZZ)
  add_custom_target(zelk_fuzzers)
endif()

# One line per target: name, program, dictionary, seed kind.
function(zelk_write_fuzzer_list)
  get_property(fuzzers GLOBAL PROPERTY ZELK_FUZZERS)
  list(JOIN fuzzers "\n" lines)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${lines}\n")
endfunction()
