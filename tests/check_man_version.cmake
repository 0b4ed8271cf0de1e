# Fails unless the man page PAGE names "fab-set VERSION" in its title line.
file(STRINGS "${PAGE}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"fab-set ${VERSION}\"")
  message(FATAL_ERROR "${PAGE}: the title line names no fab-set ${VERSION}: ${title}")
endif()
