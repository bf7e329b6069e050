# Run by `cmake --install`: the desktop entry names the installed binary by
# its full path under the prefix of this install (scripts/package installs a
# tree configured for another), as KWin grants the window list the entry
# asks for only to the process whose executable the entry names.
file(READ ${MARLOVENT_ENTRY_IN} entry)
if(IS_ABSOLUTE "${MARLOVENT_ENTRY_BINDIR}")
  set(bindir "${MARLOVENT_ENTRY_BINDIR}")
else()
  set(bindir "${CMAKE_INSTALL_PREFIX}/${MARLOVENT_ENTRY_BINDIR}")
endif()
string(REPLACE "\nExec=marlovent" "\nExec=${bindir}/marlovent" entry "${entry}")
file(WRITE ${MARLOVENT_ENTRY_OUT} "${entry}")
