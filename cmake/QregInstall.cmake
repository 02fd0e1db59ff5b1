# cmake --install: library, headers, both converter names, a CMake package
# (find_package(qreg) -> qreg::qreg) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS qreg EXPORT qregTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/qreg/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qreg
    FILES_MATCHING PATTERN "*.hpp")

install(TARGETS stateconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The picture mode is chosen by the invocation name: install amp2pic as a
# relative link beside stateconv.
install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink stateconv \"\${bindir}/amp2pic\")
    message(STATUS \"Installing: \${bindir}/amp2pic -> stateconv\")
")

set(QREG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qreg)
install(EXPORT qregTargets NAMESPACE qreg:: DESTINATION ${QREG_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qregConfig.cmake.in
    ${PROJECT_BINARY_DIR}/qregConfig.cmake
    INSTALL_DESTINATION ${QREG_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qregConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qregConfig.cmake ${PROJECT_BINARY_DIR}/qregConfigVersion.cmake
    DESTINATION ${QREG_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so that an
# installed tree can be moved. A static library built with OpenMP needs the
# runtime at link time: the OpenMP flag goes into Libs.
file(RELATIVE_PATH QREG_PC_PREFIX_FROM_PCFILEDIR
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" QREG_PC_PREFIX_FROM_PCFILEDIR "${QREG_PC_PREFIX_FROM_PCFILEDIR}")
set(QREG_PC_OPENMP_LIBS "")
if(QREG_OPENMP)
    set(QREG_PC_OPENMP_LIBS " ${OpenMP_CXX_FLAGS}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/qreg.pc.in ${PROJECT_BINARY_DIR}/qreg.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qreg.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
