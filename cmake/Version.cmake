# The one version of the programs, the About box, the man pages, the metainfo and the package:
# the project's version. quavix_version carries a generated header with it, QuavixVersion.h.
set(QUAVIX_RELEASE_DATE 2026-12-16) # the date of the release that carries PROJECT_VERSION
configure_file(${CMAKE_CURRENT_LIST_DIR}/QuavixVersion.h.in
  ${PROJECT_BINARY_DIR}/generated/QuavixVersion.h @ONLY)
add_library(quavix_version INTERFACE)
target_include_directories(quavix_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
