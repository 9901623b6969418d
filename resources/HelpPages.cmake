# The help pages of the programs: the HTML pages of resources/help/, copied at build time to
# <build>/${SV_HELP_DIR}, one folder up from the programs' folders of the build tree.
#
# An install puts the programs into <prefix>/${SV_APP_DIR} and the pages into <prefix>/${SV_INSTALL_HELP_DIR}
# (resources/desktop/Install.cmake); an installed program finds them by the way from its own folder to theirs,
# SV_HELP_FROM_APP_DIR, which holds for any prefix and DESTDIR.
include(GNUInstallDirs)
set(SV_HELP_DIR share/sorvane-backup/help)
set(SV_APP_DIR ${CMAKE_INSTALL_LIBDIR}/sorvane-backup)
set(SV_INSTALL_HELP_DIR ${CMAKE_INSTALL_DATADIR}/sorvane-backup/help)
file(RELATIVE_PATH SV_HELP_FROM_APP_DIR /${SV_APP_DIR} /${SV_INSTALL_HELP_DIR})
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
