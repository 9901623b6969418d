# The help pages of the programs: the HTML pages of resources/help/, copied at build time to
# <build>/${SV_HELP_DIR}. That is the place they have below an installed tree's prefix as well
# (<prefix>/bin holds the programs, <prefix>/${SV_HELP_DIR} the pages), so that a program finds them the same
# way from the build tree and from an installation: one folder up from its own, then SV_HELP_DIR.
set(SV_HELP_DIR share/sorvane-backup/help)
set(SV_HELP_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/help)

file(GLOB _sv_help_pages CONFIGURE_DEPENDS ${SV_HELP_SOURCE_DIR}/*.html ${SV_HELP_SOURCE_DIR}/*.css)
set(_sv_help_copies)
foreach(page ${_sv_help_pages})
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${SV_HELP_DIR}/${name}
                     COMMAND ${CMAKE_COMMAND} -E copy ${page} ${CMAKE_BINARY_DIR}/${SV_HELP_DIR}/${name}
                     DEPENDS ${page} VERBATIM)
  list(APPEND _sv_help_copies ${CMAKE_BINARY_DIR}/${SV_HELP_DIR}/${name})
endforeach()
add_custom_target(sv_help_pages ALL DEPENDS ${_sv_help_copies})
