# cmake --install: library, headers, the three converter names, qreg-ensemble,
# a CMake package (find_package(qreg) -> qreg::qreg; with QREG_MPI also
# find_package(qreg COMPONENTS ensemble_mpi) -> qreg::ensemble_mpi) and a
# pkg-config file. Both package files
# find the rest of the installed tree relative to themselves, so the tree works
# under any --prefix and after it is moved.
include(CMakePackageConfigHelpers)

install(TARGETS qreg EXPORT qregTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/qreg/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qreg
    FILES_MATCHING PATTERN "*.hpp")

install(TARGETS stateconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The picture modes are chosen by the invocation name: install amp2pic and
# amp2png as relative links beside stateconv.
install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    foreach(name amp2pic amp2png)
        execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink stateconv \"\${bindir}/\${name}\")
        message(STATUS \"Installing: \${bindir}/\${name} -> stateconv\")
    endforeach()
")

# libpng, when the PNG writer is built: consumers of the static library link
# it too (find_dependency in qregConfig.cmake, Requires in qreg.pc).
set(QREG_FIND_DEPENDENCIES "")
set(QREG_PC_REQUIRES "")
if(QREG_PNG)
    set(QREG_FIND_DEPENDENCIES "include(CMakeFindDependencyMacro)\nfind_dependency(PNG)")
    set(QREG_PC_REQUIRES "Requires: libpng")
endif()
set(QREG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qreg)
install(EXPORT qregTargets NAMESPACE qreg:: DESTINATION ${QREG_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qregConfig.cmake.in
    ${PROJECT_BINARY_DIR}/qregConfig.cmake
    INSTALL_DESTINATION ${QREG_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qregConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qregConfig.cmake ${PROJECT_BINARY_DIR}/qregConfigVersion.cmake
    DESTINATION ${QREG_CMAKE_DIR})

# pkg-config: the prefix is the pc file's own directory, <libdir>/pkgconfig,
# climbed back up (../.. for lib, ../../.. for lib/x86_64-linux-gnu). An
# absolute libdir or includedir is kept as it is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(QREG_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(QREG_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
    file(RELATIVE_PATH pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
    set(QREG_PC_PREFIX "\${pcfiledir}/${pc_up}")
    set(QREG_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(QREG_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
    set(QREG_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(QREG_PC_LIBM "")
if(QREG_HAVE_LIBM)
    set(QREG_PC_LIBM " -lm")
endif()
set(QREG_PC_THREAD_LIBS "")
if(QREG_THREADS)
    # A static library built with the pool needs the thread library at link time.
    set(QREG_PC_THREAD_LIBS " -pthread")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/qreg.pc.in ${PROJECT_BINARY_DIR}/qreg.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qreg.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# qreg-ensemble, and the MPI transport of the ensemble runner in an export
# set of its own: only a consumer that asks for the component needs MPI.
install(TARGETS qreg-ensemble RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/qreg-ensemble/ensemble_fidelity.gp DESTINATION ${CMAKE_INSTALL_DATADIR}/qreg)
if(QREG_MPI)
    install(TARGETS qreg_ensemble_mpi EXPORT qregEnsembleMpiTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(EXPORT qregEnsembleMpiTargets NAMESPACE qreg:: DESTINATION ${QREG_CMAKE_DIR})
endif()
