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
install(FILES ${ZEM_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

get_property(ZEM_SHARED_LIBS GLOBAL PROPERTY ZEM_SHARED_LIBRARIES)
install(TARGETS zem zem_headers ${ZEM_SHARED_LIBS} EXPORT ZemTargets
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
string(REPLACE ";" " " ZEM_PC_PRIVATE "${ZEM_PC_PRIVATE}")
configure_file(cmake/zem.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zem.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zem.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
