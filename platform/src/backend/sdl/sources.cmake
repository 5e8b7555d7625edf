target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sdl.cpp)
target_link_libraries(platform PRIVATE PkgConfig::SDL2)
