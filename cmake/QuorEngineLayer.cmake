# The engine layers (src/platform, core, irc, script and the headless automation layer) link no
# widgets. Their include path holds only their own folders and those of the layers below, so an
# upward include of ours does not build; Qt's include root is on it too, though, so
# <QtWidgets/QWidget> would resolve there. A folder of stand-ins, one per header of Qt's widget
# modules, sits first on each engine layer's include path, and each stand-in stops the compile.

set(QUOR_NO_WIDGETS_DIR ${CMAKE_BINARY_DIR}/no-widgets)
set(QUOR_NO_WIDGETS_MESSAGE "the engine layers (src/platform, core, irc, script, automation) use no widgets")

function(quor_write_widget_stand_ins)
  set(module_dirs)
  set(allowed_dirs)
  foreach(target Qt6::Widgets Qt6::Core Qt6::Gui Qt6::Network Qt6::DBus)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir ${dirs})
      get_filename_component(name ${dir} NAME)
      if(name MATCHES "^Qt.*Widgets$")
        list(APPEND module_dirs ${dir})
      elseif(name MATCHES "^Qt")
        list(APPEND allowed_dirs ${dir})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES module_dirs)
  list(REMOVE_DUPLICATES allowed_dirs)
  if(NOT module_dirs)
    message(FATAL_ERROR "QtWidgets' include folder not found in Qt6::Widgets")
  endif()

  foreach(dir ${module_dirs})
    get_filename_component(module ${dir} NAME)
    file(GLOB headers RELATIVE ${dir} LIST_DIRECTORIES false ${dir}/*)
    foreach(header ${headers})
      set(text "#error \"<${module}/${header}>: ${QUOR_NO_WIDGETS_MESSAGE}\"\n")
      # <QtWidgets/QWidget>, found through Qt's include root.
      file(CONFIGURE OUTPUT ${QUOR_NO_WIDGETS_DIR}/${module}/${header} CONTENT "${text}")
      # <QWidget>, found when a layer links a widget module by mistake; a name that one of the
      # allowed modules also has is left alone.
      set(shared FALSE)
      foreach(allowed ${allowed_dirs})
        if(EXISTS ${allowed}/${header})
          set(shared TRUE)
        endif()
      endforeach()
      if(NOT shared)
        file(CONFIGURE OUTPUT ${QUOR_NO_WIDGETS_DIR}/${header} CONTENT "${text}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Makes target an engine layer: the widget stand-ins come first on its include path and, in a fuzz
# tree, its code carries libFuzzer's coverage instrumentation.
function(quor_engine_layer target)
  if(NOT EXISTS ${QUOR_NO_WIDGETS_DIR}/QtWidgets/QWidget)
    quor_write_widget_stand_ins()
  endif()
  target_include_directories(${target} BEFORE PRIVATE ${QUOR_NO_WIDGETS_DIR})
  if(QUOR_FUZZ)
    target_compile_options(${target} PRIVATE ${QUOR_FUZZ_COVERAGE_FLAGS})
  endif()
endfunction()
