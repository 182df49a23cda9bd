# The link graph as the build sees it, written at configure time for scripts/check_layers.py:
# every library and executable of this project with its folder, sources, include path and the
# libraries it links. Every library exports src/ as its include path, so an include across
# layers would compile without a link; the check reads this file and the sources' includes and
# refuses such an include.

# Appends to OUT every build-system target defined in DIR and the folders below it.
function(_quellmir_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _quellmir_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Writes FILE: blocks of "target NAME", "type TYPE", "dir PATH", then "source", "include" and "link" lines.
function(quellmir_write_layers file)
  _quellmir_targets_in(${PROJECT_SOURCE_DIR} targets)
  set(content "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
      set(incs "$<TARGET_PROPERTY:${t},INTERFACE_INCLUDE_DIRECTORIES>")
    else()
      get_target_property(links ${t} LINK_LIBRARIES)
      set(incs "$<TARGET_PROPERTY:${t},INCLUDE_DIRECTORIES>")
    endif()
    if(NOT links)
      set(links "")
    endif()
    string(APPEND content "target ${t}\ntype ${type}\ndir ${dir}\n")
    # Sources and include paths may hold generator expressions (a backend chosen per platform),
    # so they are written as the generator evaluates them.
    string(APPEND content "$<$<BOOL:$<TARGET_PROPERTY:${t},SOURCES>>:source $<JOIN:$<TARGET_PROPERTY:${t},SOURCES>,\nsource >\n>")
    string(APPEND content "$<$<BOOL:${incs}>:include $<JOIN:${incs},\ninclude >\n>")
    foreach(l ${links})
      # A private dependency of a static library shows as $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(TARGET ${l})
        string(APPEND content "link ${l}\n")
      endif()
    endforeach()
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()
