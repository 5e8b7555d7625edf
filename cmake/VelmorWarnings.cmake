# Warnings for our own code; third-party headers come in as system includes.
# VELMOR_WARNINGS_AS_ERRORS turns every warning into an error (CI sets it;
# a developer build keeps warnings as warnings).
option(VELMOR_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(VELMOR_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

# Sanitizer builds: VELMOR_SANITIZE is AddressSanitizer with
# UndefinedBehaviorSanitizer, VELMOR_SANITIZE_THREAD is ThreadSanitizer. The
# two runtimes cannot share a process, so at most one of them is on.
if(VELMOR_SANITIZE AND VELMOR_SANITIZE_THREAD)
  message(FATAL_ERROR "VELMOR_SANITIZE and VELMOR_SANITIZE_THREAD cannot both be on")
endif()
if(VELMOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Targets that carry AddressSanitizer themselves (a checked driver and what
# loads it) cannot link the thread sanitizer's runtime beside it: in the
# ThreadSanitizer build they are built with that sanitizer alone.
function(_velmor_drop_address_sanitizer dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    set(properties INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND properties COMPILE_OPTIONS LINK_OPTIONS)
    endif()
    foreach(property ${properties})
      get_target_property(options ${target} ${property})
      if(options)
        list(FILTER options EXCLUDE REGEX "^-fsanitize=address$")
        set_target_properties(${target} PROPERTIES ${property} "${options}")
      endif()
    endforeach()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    _velmor_drop_address_sanitizer(${child})
  endforeach()
endfunction()

if(VELMOR_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _velmor_drop_address_sanitizer ${CMAKE_SOURCE_DIR})
endif()

# The fuzz build (clang only): every target carries libFuzzer's coverage
# hooks with AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz
# targets themselves link libFuzzer's driver (tests/fuzz).
option(VELMOR_FUZZ "Build the libFuzzer targets (clang): coverage hooks and sanitizers everywhere" OFF)
if(VELMOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMOR_FUZZ needs clang (the fuzz preset sets it)")
  endif()
  if(VELMOR_SANITIZE OR VELMOR_SANITIZE_THREAD)
    message(FATAL_ERROR "VELMOR_FUZZ brings its own sanitizers")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
