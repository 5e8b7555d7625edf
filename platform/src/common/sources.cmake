target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/area_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_sink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setting_warning.cpp)

# The PNG writer is a library of its own: the platform uses it, and so do
# programs and tests that write images, without the platform's internals.
add_library(velmor_png STATIC ${CMAKE_CURRENT_LIST_DIR}/png/png_writer.cpp)
target_include_directories(velmor_png PUBLIC ${CMAKE_CURRENT_LIST_DIR}/png)
target_link_libraries(velmor_png PRIVATE PNG::PNG)
target_link_libraries(platform PRIVATE velmor_png)

# Exact 128-bit integers for the rasterizers' edge arithmetic on every target
# (header only): the compiler's own type where it has one.
add_library(velmor_int128 INTERFACE)
target_include_directories(velmor_int128 INTERFACE ${CMAKE_CURRENT_LIST_DIR}/int128)
