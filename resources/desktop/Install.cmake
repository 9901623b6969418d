# The install of the three programs (cmake --install, which honours --prefix and DESTDIR):
# - the programs with what they read beside themselves (the plain icon sets in images/, and the translations
#   where the tree holds them) in <libdir>/sorvane-backup/ (SV_APP_DIR), as they find those files by their own
#   folder; <bindir> gets a relative symbolic link to each program;
# - the help pages in <datadir>/sorvane-backup/help (SV_INSTALL_HELP_DIR), which the programs find from their
#   folder (resources/HelpPages.cmake);
# - a desktop entry and a scalable icon for each program in <datadir>/applications and the hicolor theme,
#   named by the program's desktop id (SV_DESKTOP_ID_PREFIX + program), which the window also reports.
# SV_APP_DIR (<libdir>/sorvane-backup) is set before the programs, which find their installation by it.
# Every folder and file gets its mode from here, never from the umask of the one who installs: under umask 002
# a desktop entry or folder that the group may change would let its members change what the programs' users
# start.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

set(SV_PROGRAMS Portakeep Mailkeep SvWatchdog)
set(SV_DESKTOP_ID_PREFIX example.sorvane_backup.)
set(_sv_desktop_dir ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS ${SV_PROGRAMS} RUNTIME DESTINATION ${SV_APP_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/images/ DESTINATION ${SV_APP_DIR}/images FILES_MATCHING PATTERN "*.zip")
install(DIRECTORY ${CMAKE_BINARY_DIR}/${SV_HELP_DIR}/ DESTINATION ${SV_INSTALL_HELP_DIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/resources/locale)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/locale DESTINATION ${SV_APP_DIR})
endif()
foreach(program ${SV_PROGRAMS})
  install(FILES ${_sv_desktop_dir}/${SV_DESKTOP_ID_PREFIX}${program}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()

# The links and the desktop entries depend on the prefix, which "cmake --install --prefix" may still change:
# InstallEntries.cmake makes them when installing.
install(CODE "set(SV_INSTALL_PROGRAMS \"${SV_PROGRAMS}\")
set(SV_INSTALL_ID_PREFIX \"${SV_DESKTOP_ID_PREFIX}\")
set(SV_INSTALL_SOURCES \"${_sv_desktop_dir}\")
set(SV_INSTALL_BIN \"${CMAKE_INSTALL_BINDIR}\")
set(SV_INSTALL_DATA \"${CMAKE_INSTALL_DATADIR}\")
set(SV_INSTALL_APP \"${SV_APP_DIR}\")")
install(SCRIPT ${_sv_desktop_dir}/InstallEntries.cmake)
