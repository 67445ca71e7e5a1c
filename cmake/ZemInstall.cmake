# Installation: headers under include/ (zem.h at the top, the module
# headers beside it), libraries, programs, a pkg-config file and a CMake
# package so that both `pkg-config zem` and `find_package(Zem)` work.
include(CMakePackageConfigHelpers)

get_property(ZEM_HEADERS GLOBAL PROPERTY ZEM_PUBLIC_HEADERS)
file(GLOB ZEM_TOP_HEADERS ${ZEM_PUBLIC_INCLUDE_DIR}/*.h
     ${PROJECT_SOURCE_DIR}/src/Objects/DataManip/mrcImage/inc/*.h)
list(APPEND ZEM_TOP_HEADERS ${PROJECT_SOURCE_DIR}/src/contour/contour.h
                            ${PROJECT_SOURCE_DIR}/src/imaging-plate/largeIP.h)
list(APPEND ZEM_HEADERS ${ZEM_TOP_HEADERS})
list(REMOVE_DUPLICATES ZEM_HEADERS)
# The option engine of the tools, for programs written outside the tree: its
# header and a static library (over libzem-util), in the CMake package as
# Zem::zem-options and in pkg-config as zem-options.
set(ZEM_OPTIONS_HEADER ${PROJECT_SOURCE_DIR}/src/program/zemOptions.h)
install(FILES ${ZEM_HEADERS} ${ZEM_OPTIONS_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
target_link_libraries(zem-options PUBLIC zem-util)
# A C program that links the (C++) engine from the installed package links
# the C++ runtime too.
target_link_libraries(zem-options INTERFACE $<INSTALL_INTERFACE:stdc++>)
target_include_directories(zem-options INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# Only the C interface leaves the shared libraries: a version script made
# from the installed headers' declarations keeps those symbols global and
# makes everything else (C++ internals, helpers) local to its library.
get_property(ZEM_SHARED_LIBS GLOBAL PROPERTY ZEM_SHARED_LIBRARIES)
if(NOT ZEM_FUZZ)
  set(zem_export_headers ${ZEM_HEADERS})
  set(zem_export_dirs "")
  foreach(h ${zem_export_headers})
    get_filename_component(d ${h} DIRECTORY)
    list(APPEND zem_export_dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES zem_export_dirs)
  set(zem_export_map ${CMAKE_BINARY_DIR}/exports/zem.map)
  set(zem_export_inputs ${CMAKE_BINARY_DIR}/exports/inputs.cmake)
  file(WRITE ${zem_export_inputs}.new
       "set(HEADERS \"${zem_export_headers}\")\nset(INCLUDES \"${zem_export_dirs}\")\n")
  file(COPY_FILE ${zem_export_inputs}.new ${zem_export_inputs} ONLY_IF_DIFFERENT)
  add_custom_command(OUTPUT ${zem_export_map}
    COMMAND ${CMAKE_COMMAND} -DCC=${CMAKE_C_COMPILER} -DINPUTS=${zem_export_inputs}
            -DOUT=${zem_export_map} -P ${PROJECT_SOURCE_DIR}/cmake/ZemExportMap.cmake
    DEPENDS ${zem_export_headers} ${zem_export_inputs}
            ${PROJECT_SOURCE_DIR}/cmake/ZemExportMap.cmake
    COMMENT "Listing the C interface of the public headers")
  add_custom_target(zem-export-map DEPENDS ${zem_export_map})
  foreach(lib zem ${ZEM_SHARED_LIBS})
    add_dependencies(${lib} zem-export-map)
    target_link_options(${lib} PRIVATE -Wl,--version-script=${zem_export_map})
    set_property(TARGET ${lib} APPEND PROPERTY LINK_DEPENDS ${zem_export_map})
  endforeach()
endif()

# Static twins of the shared libraries, for programs linked statically
# (`pkg-config --static --libs zem`): made from the same objects (the few
# sources of their own are compiled again with the same settings) and
# installed beside the shared ones under the same names.
set(ZEM_STATIC_LIBS "")
if(NOT ZEM_FUZZ)
  foreach(lib zem ${ZEM_SHARED_LIBS})
    get_target_property(sources ${lib} SOURCES)
    get_target_property(dir ${lib} SOURCE_DIR)
    set(absolute "")
    foreach(src ${sources})
      if(src MATCHES "^\\$<" OR IS_ABSOLUTE "${src}")
        list(APPEND absolute "${src}")
      else()
        list(APPEND absolute "${dir}/${src}")
      endif()
    endforeach()
    add_library(${lib}-static STATIC ${absolute})
    foreach(property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS LINKER_LANGUAGE)
      get_target_property(value ${lib} ${property})
      if(value)
        set_property(TARGET ${lib}-static PROPERTY ${property} "${value}")
      endif()
    endforeach()
    target_link_libraries(${lib}-static PRIVATE zem_headers)
    get_target_property(out ${lib} OUTPUT_NAME)
    if(NOT out)
      set(out ${lib})
    endif()
    set_target_properties(${lib}-static PROPERTIES OUTPUT_NAME ${out}
                          ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/static)
    list(APPEND ZEM_STATIC_LIBS ${lib}-static)
  endforeach()
  install(TARGETS ${ZEM_STATIC_LIBS} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(TARGETS zem zem_headers zem-options ${ZEM_SHARED_LIBS} EXPORT ZemTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

get_property(ZEM_PROGRAMS GLOBAL PROPERTY ZEM_PROGRAMS)
if(ZEM_PROGRAMS)
  install(TARGETS ${ZEM_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT ZemTargets NAMESPACE Zem::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zem)
configure_package_config_file(cmake/ZemConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZemConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zem)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZemConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZemConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ZemConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zem)

# pkg-config: the shared libraries callers link by name, and the private
# libraries libzem itself needs (for static linking).
set(ZEM_PC_LIBS "-lzem")
foreach(lib ${ZEM_SHARED_LIBS})
  # A shared library whose code libzem also carries is for programs that
  # link it alone; naming both would define its symbols twice.
  get_target_property(in_zem ${lib} ZEM_ALSO_IN_LIBZEM)
  if(in_zem)
    continue()
  endif()
  get_target_property(out ${lib} OUTPUT_NAME)
  if(NOT out)
    set(out ${lib})
  endif()
  string(APPEND ZEM_PC_LIBS " -l${out}")
endforeach()
get_property(ZEM_PC_PRIVATE GLOBAL PROPERTY ZEM_PKG_PRIVATE_LIBS)
if(ZEM_PC_PRIVATE)
  list(REMOVE_DUPLICATES ZEM_PC_PRIVATE)
endif()
# What a static link needs besides the libraries above: the runtimes that
# the shared libraries bring by themselves (C++ and OpenMP, with threads).
list(APPEND ZEM_PC_PRIVATE -lstdc++ -lgomp -lpthread -lm)
string(REPLACE ";" " " ZEM_PC_PRIVATE "${ZEM_PC_PRIVATE}")
configure_file(cmake/zem.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zem.pc @ONLY)
configure_file(cmake/zem-options.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zem-options.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zem.pc ${CMAKE_CURRENT_BINARY_DIR}/zem-options.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
