# Build-time icons, from the table resources/icons.tsv:
# - sv_add_builtin_icons(<target>) embeds the Breeze picture of every icon, and the table itself, as the Qt
#   resources :/sv/icons/<name>.svg and :/sv/icons/icons.tsv;
# - the "plain" icon-set archives ${SV_ICON_SET_DIR}/<group>-plain.zip are zipped from Adwaita's symbolic
#   icons (target sv_icon_sets); sv_copy_icon_sets(<program>) puts them into images/ beside a program.
# Nothing of the themes is kept in the source tree.

set(SV_ICON_TABLE ${CMAKE_CURRENT_LIST_DIR}/icons.tsv)
set(SV_BREEZE_DIR /usr/share/icons/breeze CACHE PATH "Breeze icon theme (built-in icons)")
set(SV_ADWAITA_DIR /usr/share/icons/Adwaita/scalable CACHE PATH "Adwaita symbolic icons (plain icon set)")
set(SV_ICON_SET_DIR ${CMAKE_BINARY_DIR}/images)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SV_ICON_TABLE})

file(STRINGS ${SV_ICON_TABLE} _sv_icon_lines REGEX "^[^#]")
set(_sv_icon_names)
set(_sv_icon_groups)
foreach(line ${_sv_icon_lines})
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields n)
  if(NOT n EQUAL 5)
    message(FATAL_ERROR "icons.tsv: five fields expected in \"${line}\"")
  endif()
  list(GET fields 0 name)
  list(GET fields 2 groups)
  list(GET fields 3 breeze)
  list(GET fields 4 plain)
  foreach(file ${SV_BREEZE_DIR}/${breeze} ${SV_ADWAITA_DIR}/${plain})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "icons.tsv: ${file} is missing (tools/setup installs the icon themes)")
    endif()
  endforeach()
  list(APPEND _sv_icon_names ${name})
  set(_sv_icon_breeze_${name} ${SV_BREEZE_DIR}/${breeze})
  string(REPLACE "," ";" groups "${groups}")
  foreach(group ${groups})
    list(APPEND _sv_icon_groups ${group})
    list(APPEND _sv_icon_group_${group} ${name})
  endforeach()
  set(_sv_icon_plain_${name} ${SV_ADWAITA_DIR}/${plain})
endforeach()
list(REMOVE_DUPLICATES _sv_icon_groups)

# The plain icon sets: one archive per group.
set(_sv_icon_archives)
foreach(group ${_sv_icon_groups})
  set(stage ${CMAKE_BINARY_DIR}/icon-sets/${group})
  set(archive ${SV_ICON_SET_DIR}/${group}-plain.zip)
  set(copies)
  set(entries)
  set(sources)
  foreach(name ${_sv_icon_group_${group}})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${_sv_icon_plain_${name}} ${stage}/${name}.svg)
    list(APPEND entries ${name}.svg)
    list(APPEND sources ${_sv_icon_plain_${name}})
  endforeach()
  add_custom_command(
    OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage} ${SV_ICON_SET_DIR}
    ${copies}
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip ${entries}
    DEPENDS ${sources} ${SV_ICON_TABLE}
    COMMENT "Icon set ${group}-plain.zip"
    VERBATIM)
  list(APPEND _sv_icon_archives ${archive})
endforeach()
add_custom_target(sv_icon_sets ALL DEPENDS ${_sv_icon_archives})

function(sv_add_builtin_icons target)
  set(dir ${CMAKE_BINARY_DIR}/builtin-icons)
  set(files)
  foreach(name ${_sv_icon_names})
    add_custom_command(OUTPUT ${dir}/${name}.svg
                       COMMAND ${CMAKE_COMMAND} -E copy ${_sv_icon_breeze_${name}} ${dir}/${name}.svg
                       DEPENDS ${_sv_icon_breeze_${name}} ${SV_ICON_TABLE} VERBATIM)
    list(APPEND files ${dir}/${name}.svg)
  endforeach()
  add_custom_command(OUTPUT ${dir}/icons.tsv COMMAND ${CMAKE_COMMAND} -E copy ${SV_ICON_TABLE} ${dir}/icons.tsv
                     DEPENDS ${SV_ICON_TABLE} VERBATIM)
  list(APPEND files ${dir}/icons.tsv)
  set_source_files_properties(${files} PROPERTIES GENERATED TRUE)
  qt_add_resources(${target} sv_builtin_icons PREFIX /sv/icons BASE ${dir} FILES ${files})
endfunction()

# The programs read their icon sets from images/ beside themselves, in the build tree as when installed.
# (Called from the programs' folders, where SV_ICON_SET_DIR of this file's scope is not seen.)
function(sv_copy_icon_sets target)
  add_dependencies(${target} sv_icon_sets)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/images $<TARGET_FILE_DIR:${target}>/images
                     VERBATIM)
endfunction()
