# The installed layout, in two components that become two Debian packages
# (scripts/package.sh): "app" (the window, zennickctl, the recogniser and its data, desktop
# integration) and "account-service" (the stand-in account service with its systemd unit).
include(GNUInstallDirs)

set(ZENNICK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(TARGET zennick)
  install(TARGETS zennick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
endif()
install(TARGETS zennickctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
# The application looks for its recogniser in ../libexec/zennick relative to itself.
install(TARGETS zennick-ocr RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zennick COMPONENT app)
# The picture helper, which add_cert_image runs to decode pictures, is found the same way.
install(TARGETS zennick-picture RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zennick COMPONENT app)
# The scan helper, which makes the flat scan of each picture, likewise.
install(TARGETS zennick-scan RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zennick COMPONENT app)
# Its prepared models; the recogniser looks in ../../share/zennick relative to itself.
install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${ZENNICK_OCR_MODEL_DIR}/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zennick/${ZENNICK_OCR_MODEL_DIR} COMPONENT app)

install(FILES ${ZENNICK_PACKAGING_DIR}/com.zennick.app.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
configure_file(${ZENNICK_PACKAGING_DIR}/com.zennick.app.metainfo.xml
               ${CMAKE_BINARY_DIR}/packaging/com.zennick.app.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/com.zennick.app.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)
install(FILES ${ZENNICK_PACKAGING_DIR}/icons/com.zennick.app.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT app)
install(FILES ${ZENNICK_PACKAGING_DIR}/zennick.1 ${ZENNICK_PACKAGING_DIR}/zennickctl.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)

if(TARGET zennick-account-service)
  install(TARGETS zennick-account-service
          RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zennick-account-service
          COMPONENT account-service)
  install(FILES ${ZENNICK_PACKAGING_DIR}/zennick-account-service.service
          DESTINATION /lib/systemd/system COMPONENT account-service)
endif()
