# Finds the Python interpreter the extension module is built for, and decides
# the default of QREG_PYTHON.
#
# The module must be built for an interpreter that can import numpy and
# pybind11 (on Debian: /usr/bin/python3 with python3-numpy, pybind11-dev and
# python3-pybind11). A version manager's python3 often comes first on PATH
# without numpy, so the interpreter is chosen by what it can import, not by
# its place on PATH: -DPython_EXECUTABLE=... when given, else the system
# interpreter /usr/bin/python3, else the python3 found on PATH.
#
# Sets QREG_PYTHON_FOUND, and, when found, the targets Python::Module and
# pybind11::module, and Python_EXECUTABLE.

set(QREG_PYTHON_FOUND OFF)
if(CMAKE_CROSSCOMPILING OR QREG_SANITIZE OR QREG_TSAN)
    # An extension built for another machine, or one that needs the
    # sanitizer runtime preloaded into the interpreter, is not built by
    # default.
    return()
endif()

function(qreg_python_can_import interpreter out)
    execute_process(COMMAND "${interpreter}" -c "import numpy, pybind11"
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
        set(${out} ON PARENT_SCOPE)
    else()
        set(${out} OFF PARENT_SCOPE)
    endif()
endfunction()

if(NOT DEFINED Python_EXECUTABLE)
    find_program(QREG_PATH_PYTHON3 NAMES python3)
    foreach(candidate /usr/bin/python3 ${QREG_PATH_PYTHON3})
        if(EXISTS "${candidate}")
            qreg_python_can_import("${candidate}" usable)
            if(usable)
                set(Python_EXECUTABLE "${candidate}" CACHE FILEPATH
                    "Interpreter the qreg Python module is built for")
                break()
            endif()
        endif()
    endforeach()
    if(NOT DEFINED Python_EXECUTABLE)
        message(STATUS "qreg Python module: no python3 that imports numpy and pybind11 (Debian: python3-numpy python3-pybind11)")
        return()
    endif()
endif()

find_package(Python 3.7 COMPONENTS Interpreter Development.Module NumPy)
if(NOT Python_FOUND)
    message(STATUS "qreg Python module: ${Python_EXECUTABLE} lacks its headers or numpy (Debian: python3-dev python3-numpy)")
    return()
endif()
execute_process(COMMAND "${Python_EXECUTABLE}" -c "import pybind11; print(pybind11.get_cmake_dir())"
    OUTPUT_VARIABLE QREG_PYBIND11_DIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
find_package(pybind11 2.6 CONFIG HINTS "${QREG_PYBIND11_DIR}")
if(NOT pybind11_FOUND)
    message(STATUS "qreg Python module: pybind11 not found (Debian: pybind11-dev)")
    return()
endif()
set(QREG_PYTHON_FOUND ON)
message(STATUS "qreg Python module: for ${Python_EXECUTABLE} (Python ${Python_VERSION}, numpy ${Python_NumPy_VERSION})")
