# velmor_add_test(NAME <name> SOURCES <src...> [LIBS <lib...>] [LABELS <label...>])
# One GoogleTest executable per suite, registered case by case with CTest. Every
# test runs on the headless backend unless its own code says otherwise.
function(velmor_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(_props ENVIRONMENT "VELMOR_BACKEND=headless" TIMEOUT 300)
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${VELMOR_RUNTIME_DIR}
    PROPERTIES ${_props})
endfunction()

# velmor_add_module(<name> <src...>): a library loaded by bare name through
# LoadLibraryA, so it carries no "lib" prefix: <name>.so in the runtime folder.
function(velmor_add_module NAME)
  add_library(${NAME} MODULE ${ARGN})
  set_target_properties(${NAME} PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_libraries(${NAME} PRIVATE platform)
endfunction()

# velmor_add_bench(<name> <src...> [LIBS ...])
function(velmor_add_bench NAME)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${B_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# velmor_add_subdirectories(): adds every child folder that has a
# CMakeLists.txt, in name order, so that a new unit needs no edit here.
macro(velmor_add_subdirectories)
  file(GLOB _velmor_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _velmor_children)
  foreach(_child ${_velmor_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
