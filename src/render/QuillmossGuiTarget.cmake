# Settings every Qt/VTK target of the GUI needs: Qt without its keywords (the
# torch headers clash with `slots`; libraries pass it on to their users),
# moc/uic/rcc on this target only, and VTK's module auto-initialisation
# (without it the volume mapper has no OpenGL implementation and crashes).
function(quillmoss_gui_target target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_compile_definitions(${target} INTERFACE QT_NO_KEYWORDS)
    return()
  endif()
  if(type STREQUAL "EXECUTABLE")
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  else()
    target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  vtk_module_autoinit(TARGETS ${target} MODULES ${VTK_LIBRARIES})
endfunction()
