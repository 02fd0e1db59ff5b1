# The layers of the library as targets of their own, so that the layering
# rule (docs/architecture.md) is checked by the compiler: a layer's sources
# are compiled with an include path that holds only the headers the layer may
# use, and an include of anything else fails the build with "No such file".
#
#   qreg_add_layer(<target> SOURCES <files>... SEES <headers>...)
#
# builds <files> (paths below qreg/) as the OBJECT library <target>, whose
# objects go into the library qreg; <headers> are paths below qreg/ (globs
# allowed) that the layer may include, its own among them. The include root
# of the layer is a fence directory in the build tree holding a link to each
# of those headers, at the same path below qreg/ as in the sources.

# What every part of the library is compiled with: qreg's own flags, the
# baseline switch, the thread pool, position-independent code for the Python
# module.
function(qreg_library_part target)
    qreg_set_compile_options(${target})
    if(QREG_FORCE_BASELINE)
        target_compile_definitions(${target} PRIVATE QREG_FORCE_BASELINE=1)
    endif()
    if(QREG_THREADS)
        target_compile_definitions(${target} PRIVATE QREG_THREADS=1)
        target_link_libraries(${target} PRIVATE Threads::Threads)
    endif()
    if(QREG_PYTHON)
        # The extension module links the static library into a shared object.
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
endfunction()

function(qreg_add_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;SEES")
    set(fence ${PROJECT_BINARY_DIR}/layers/${target})
    file(REMOVE_RECURSE ${fence})
    set(root ${PROJECT_SOURCE_DIR}/qreg)
    set(headers "")
    foreach(pattern IN LISTS layer_SEES)
        file(GLOB matched CONFIGURE_DEPENDS RELATIVE ${root} LIST_DIRECTORIES false ${root}/${pattern})
        if(NOT matched)
            message(FATAL_ERROR "qreg_add_layer(${target}): no header matches qreg/${pattern}")
        endif()
        list(APPEND headers ${matched})
    endforeach()
    foreach(header IN LISTS headers)
        get_filename_component(directory ${fence}/qreg/${header} DIRECTORY)
        file(MAKE_DIRECTORY ${directory})
        file(CREATE_LINK ${root}/${header} ${fence}/qreg/${header} SYMBOLIC)
    endforeach()
    list(TRANSFORM layer_SOURCES PREPEND ${root}/)
    add_library(${target} OBJECT ${layer_SOURCES})
    target_include_directories(${target} PRIVATE ${fence})
    target_compile_features(${target} PRIVATE cxx_std_17)
    qreg_library_part(${target})
    # The objects, not the target: the exported qreg names no layer target.
    target_sources(qreg PRIVATE $<TARGET_OBJECTS:${target}>)
endfunction()
