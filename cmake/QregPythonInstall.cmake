# Installs the Python package qreg (run by cmake --install, component
# python). Set before: qreg_python_executable, the interpreter the module is
# built for; qreg_python_install_dir, empty or the directory chosen at
# configure time; qreg_python_module, the extension; qreg_python_files, the
# package's other files.
#
# With no directory chosen, the interpreter is asked which of its package
# directories (the user site first, then the site directories) lies under
# CMAKE_INSTALL_PREFIX, the prefix of this install: that one, so that the
# package is found where sys.path looks. A prefix that holds none gets
# lib/python3.X/dist-packages (site-packages for a non-Debian interpreter),
# and a note that PYTHONPATH must name it.

if(qreg_python_install_dir STREQUAL "")
    set(qreg_choose [=[
import os, site, sys, sysconfig
prefix = os.path.realpath(sys.argv[1])
candidates = ([site.getusersitepackages()] if site.ENABLE_USER_SITE is not False else []) + site.getsitepackages()
for directory in candidates:
    relative = os.path.relpath(os.path.realpath(directory), prefix)
    if relative != os.curdir and not relative.startswith(os.pardir):
        print(relative.replace(os.sep, "/"), end="")
        sys.exit(0)
kind = "dist-packages" if "posix_local" in sysconfig.get_scheme_names() else "site-packages"
print("lib/python%d.%d/%s" % (sys.version_info[0], sys.version_info[1], kind), end="")
sys.exit(3)
]=])
    execute_process(COMMAND "${qreg_python_executable}" -c "${qreg_choose}" "${CMAKE_INSTALL_PREFIX}"
        RESULT_VARIABLE qreg_status OUTPUT_VARIABLE qreg_python_install_dir)
    if(NOT qreg_status EQUAL 0 AND NOT qreg_status EQUAL 3)
        message(FATAL_ERROR "qreg: ${qreg_python_executable} cannot say where its packages go (status ${qreg_status})")
    endif()
    set(qreg_python_destination "${CMAKE_INSTALL_PREFIX}/${qreg_python_install_dir}")
    if(qreg_status EQUAL 3)
        message(STATUS "qreg Python package: ${qreg_python_destination} is not a package directory of "
            "${qreg_python_executable}: add it to PYTHONPATH")
    endif()
elseif(IS_ABSOLUTE "${qreg_python_install_dir}")
    set(qreg_python_destination "${qreg_python_install_dir}")
else()
    set(qreg_python_destination "${CMAKE_INSTALL_PREFIX}/${qreg_python_install_dir}")
endif()

file(INSTALL DESTINATION "${qreg_python_destination}/qreg" TYPE MODULE FILES "${qreg_python_module}")
file(INSTALL DESTINATION "${qreg_python_destination}/qreg" TYPE FILE FILES ${qreg_python_files})
