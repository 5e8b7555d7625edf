# The Direct3D device. Its rasterizer core is a library of its own: the
# interface layers drive it, and its tests and benchmarks link it alone.
add_library(d3d_raster STATIC
  ${CMAKE_CURRENT_LIST_DIR}/raster/raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster/primitive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster/triangle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster/line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster/span_general.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster/span_fast.cpp)
target_include_directories(d3d_raster PUBLIC ${CMAKE_CURRENT_LIST_DIR}/raster)
target_link_libraries(d3d_raster PRIVATE velmor_int128)
set_target_properties(d3d_raster PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                            POSITION_INDEPENDENT_CODE ON)
# Pictures are exact: every product and sum is rounded on its own. The span
# loops are written for the vectorizer, which -O2 runs only on the cheapest loops.
target_compile_options(d3d_raster PRIVATE -ffp-contract=off $<$<NOT:$<CONFIG:Debug>>:-O3>)
target_link_libraries(platform PRIVATE d3d_raster)

# The interfaces of both families, on the rasterizer core.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_states.cpp
  ${CMAKE_CURRENT_LIST_DIR}/direct3d.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/execute_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/viewport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture.cpp)
