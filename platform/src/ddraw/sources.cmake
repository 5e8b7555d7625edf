target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ddraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zbuffer.cpp)
target_link_libraries(platform PRIVATE PNG::PNG)
target_include_directories(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../testing/include)
