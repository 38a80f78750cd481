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

# The wrapper that gives a test an X display of its own natively (Xvfb and openbox, see the script).
set(ZELK_WITH_DISPLAY ${CMAKE_SOURCE_DIR}/scripts/with-display.sh)

# zelk_test(NAME SOURCES... LIBS libs... [LABEL unit|gl|e2e] [ENV var=value...] [NATIVE_ONLY] [THREADS]
#           [READS_LOG])
# A GoogleTest program beside the code it tests, registered as one CTest test. In the Windows build it
# runs under Wine; NATIVE_ONLY tests exercise the Linux host (environment, folders) and are left out.
# A gl test needs a display: natively it gets one of its own, as zelk_display_test gives.
# THREADS adds the label `threads`: a unit test that starts threads, which `make tsan` runs beside the
# gl and e2e tests (those all start the render thread). READS_LOG: the test reads the log file back.
function(zelk_test name)
  cmake_parse_arguments(T "NATIVE_ONLY;THREADS;READS_LOG" "LABEL;WORKDIR" "SOURCES;LIBS;ENV" ${ARGN})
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
  elseif(T_LABEL STREQUAL "gl")
    add_test(NAME ${name} COMMAND ${ZELK_WITH_DISPLAY} $<TARGET_FILE:${name}> WORKING_DIRECTORY ${T_WORKDIR})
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
  # Natively each test has a log of its own (ENV XDG_STATE_HOME); under Wine every program of the prefix
  # writes c:\logfile.txt, so a test that reads its log back runs alone there.
  if(T_READS_LOG AND CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON)
  endif()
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

# zelk_display_test(NAME name COMMAND command args... [LABEL gl|e2e] [NO_WINDOW_MANAGER] [ENV var=value...]
#                   [TIMEOUT seconds] [WORKING_DIRECTORY dir])
# Any other test that needs an X display (a script driving the demo, say). Natively the command runs in
# a display of its own, with openbox or, for NO_WINDOW_MANAGER, none; it finds it in $DISPLAY. In the
# Windows build the command runs as given, on the display the test run shares (make test-windows),
# one such test at a time. LABEL defaults to e2e, TIMEOUT to 600.
function(zelk_display_test)
  cmake_parse_arguments(T "NO_WINDOW_MANAGER" "NAME;LABEL;TIMEOUT;WORKING_DIRECTORY" "COMMAND;ENV" ${ARGN})
  if(NOT ZELK_TESTS)
    return()
  endif()
  if(NOT T_LABEL)
    set(T_LABEL e2e)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${T_NAME} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL ON)
  else()
    add_test(NAME ${T_NAME} COMMAND ${ZELK_WITH_DISPLAY} ${T_COMMAND} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  endif()
  if(T_NO_WINDOW_MANAGER)
    list(APPEND T_ENV "ZELK_WM=none")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "${T_ENV}" TIMEOUT ${T_TIMEOUT})
endfunction()
