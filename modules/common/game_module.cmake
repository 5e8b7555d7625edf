# velmor_add_game_module(<target> <library name> <sources...>): one state
# module of the sample game, loaded by the shell by its bare name
# ("MAINMENU" is MAINMENU.so in the runtime folder). Only StateEntry and
# StateExit leave the library. The library stays mapped after FreeLibrary:
# the window classes it registers outlive it in the shell's class registry,
# so their procedures must stay where they were.
function(velmor_add_game_module TARGET NAME)
  add_library(${TARGET} MODULE ${ARGN})
  set_target_properties(${TARGET} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${NAME}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${TARGET} PRIVATE -Wl,-z,nodelete)
  target_link_libraries(${TARGET} PRIVATE game_ui)
  add_dependencies(game ${TARGET})
endfunction()
