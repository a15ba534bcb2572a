# The Debian package, made by `cpack -G DEB` in a build tree (scripts/package.sh does it).
# Dependencies on linked libraries are computed by dpkg-shlibdeps; the sound libraries are opened
# at run time instead (platform/sound), where that computation cannot see them, so they are named
# by hand; so are Qt's platform plugins, also opened at run time, without which the dialog opens
# no window (libqt6gui6 only recommends them). No maintainer scripts: the triggers of
# desktop-file-utils, hicolor-icon-theme and man-db refresh the menu, icon and man caches.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quavix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quavix developers")
set(QUAVIX_PACKAGE_MAINTAINER "The Quavix developers <maintainers@quavix.invalid>"
  CACHE STRING "The Maintainer field of the Debian package: a name and a mail address")
set(CPACK_PACKAGE_CONTACT ${QUAVIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DTMF telephone key decoder")
# Debian's long description: lines under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quavix listens to a sound-capture device and recognises DTMF telephone keys"
  "in real time, with Goertzel filter banks and settable threshold, twist and"
  "signal/noise tests. A dialog shows the keys and a plot of the eight tone levels."
  ""
  "quavix-decode prints the keys in wave files, raw audio or a capture device;"
  "quavix-play synthesises key sequences and plays wave files;"
  "quavix-redact masks the keys in call recordings and live streams."
  ""
  "The GStreamer plugin quavix brings the same in any media pipeline: quavixdetect"
  "posts a dtmf-event message per key, quavixredact masks the keys as they pass.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUAVIX_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened with dlopen on first use, so shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpulse0, libportaudio2, libsndfile1, libpcap0.8, qt6-qpa-plugins")

include(CPack)
