# Helpers that let each module directory describe itself without editing
# shared files: object modules, their public headers and link needs are
# recorded in global properties and gathered into libzem by zem_make_library.

set(ZEM_PUBLIC_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/include)
# Directories that hold public headers besides include/; they are on the
# include path of every module, test and program in the build tree.
set(ZEM_HEADER_DIRS
  ${PROJECT_SOURCE_DIR}/src/Objects/DataManip/mrcImage/inc
  ${PROJECT_SOURCE_DIR}/src/contour
  ${PROJECT_SOURCE_DIR}/src/imaging-plate)

# OpenMP, the compiler's own, for modules that run their loops on all cores
# (PRIVATE_LINK OpenMP::OpenMP_CXX); OMP_NUM_THREADS sets the thread count.
find_package(OpenMP REQUIRED COMPONENTS CXX)

# zem_object_module(<name> SOURCES ... [HEADERS ...] [INCLUDE_DIRS ...]
#                   [LINK ...] [PRIVATE_LINK ...] [PKG_PRIVATE_LIBS ...]
#                   [NOT_IN_ZEM])
#   Builds an OBJECT library <name>. HEADERS are public headers installed
#   into <prefix>/include; INCLUDE_DIRS are added for every module (public
#   include path); LINK are libraries the objects need (e.g. m, fftw3f).
#   PRIVATE_LINK are libraries (with their compile flags) that only the
#   module's own code needs, such as OpenMP::OpenMP_CXX: libzem links them
#   privately, so callers of libzem need nothing of them.
#   NOT_IN_ZEM keeps the module out of libzem (variant builds).
function(zem_object_module name)
  cmake_parse_arguments(ARG "NOT_IN_ZEM" "" "SOURCES;HEADERS;INCLUDE_DIRS;LINK;PRIVATE_LINK;PKG_PRIVATE_LIBS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  if(ARG_PRIVATE_LINK)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LINK})
  endif()
  foreach(dir ${ARG_INCLUDE_DIRS})
    get_filename_component(abs ${dir} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY ZEM_INCLUDE_DIRS ${abs})
  endforeach()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # Every module may run its loops on OpenMP threads (found at the top).
  target_link_libraries(${name} PUBLIC zem_headers OpenMP::OpenMP_CXX ${ARG_LINK})
  foreach(h ${ARG_HEADERS})
    get_filename_component(abs ${h} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY ZEM_PUBLIC_HEADERS ${abs})
  endforeach()
  if(NOT ARG_NOT_IN_ZEM)
    set_property(GLOBAL APPEND PROPERTY ZEM_MODULES ${name})
    set_property(GLOBAL APPEND PROPERTY ZEM_LINK_LIBS ${ARG_LINK})
    set_property(GLOBAL APPEND PROPERTY ZEM_PRIVATE_LINK_LIBS ${ARG_PRIVATE_LINK})
    set_property(GLOBAL APPEND PROPERTY ZEM_PKG_PRIVATE_LIBS ${ARG_PKG_PRIVATE_LIBS})
  endif()
endfunction()

# zem_public_headers(<header>...) registers headers of a module that is not
# an object module (the shared libraries) for installation.
function(zem_public_headers)
  foreach(h ${ARGN})
    get_filename_component(abs ${h} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY ZEM_PUBLIC_HEADERS ${abs})
  endforeach()
endfunction()

# The interface target every module and test compiles against: the public
# include directory plus the header directories modules have registered.
# Installed headers sit flat in <prefix>/include.
add_library(zem_headers INTERFACE)
target_include_directories(zem_headers INTERFACE
  $<BUILD_INTERFACE:${ZEM_PUBLIC_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
foreach(dir ${ZEM_HEADER_DIRS})
  target_include_directories(zem_headers INTERFACE $<BUILD_INTERFACE:${dir}>)
endforeach()

# zem_shared_library(<name> SOURCES ... [HEADERS ...] [LINK ...])
#   A shared library of its own (installed, and named in zem.pc).
function(zem_shared_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;LINK" ${ARGN})
  add_library(${name} ${ZEM_LIBRARY_KIND} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC zem_headers ${ARG_LINK})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION}
                                           SOVERSION ${PROJECT_VERSION_MAJOR})
  set_property(GLOBAL APPEND PROPERTY ZEM_SHARED_LIBRARIES ${name})
  zem_public_headers(${ARG_HEADERS})
  get_filename_component(abs ${CMAKE_CURRENT_SOURCE_DIR} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY ZEM_INCLUDE_DIRS ${abs})
endfunction()

# zem_program(<name> SOURCES ... [LINK ...]): an installed program linked
# with libzem and the program skeleton's option handling.
function(zem_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(ZEM_FUZZ)
    return()  # the fuzzing build makes only the harnesses
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zem-options zem ${ARG_LINK})
  # Installed programs find libzem beside them, whatever the prefix.
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  set_property(GLOBAL APPEND PROPERTY ZEM_PROGRAMS ${name})
endfunction()

function(zem_make_library)
  get_property(modules GLOBAL PROPERTY ZEM_MODULES)
  get_property(libs GLOBAL PROPERTY ZEM_LINK_LIBS)
  get_property(dirs GLOBAL PROPERTY ZEM_INCLUDE_DIRS)
  if(dirs)
    list(REMOVE_DUPLICATES dirs)
  endif()
  foreach(dir ${dirs})
    target_include_directories(zem_headers INTERFACE $<BUILD_INTERFACE:${dir}>)
  endforeach()
  set(objects)
  foreach(m ${modules})
    list(APPEND objects $<TARGET_OBJECTS:${m}>)
  endforeach()
  add_library(zem ${ZEM_LIBRARY_KIND} ${objects})
  if(libs)
    list(REMOVE_DUPLICATES libs)
  endif()
  # OpenMP is libzem's own business: linked privately, so programs that link
  # libzem (and the installed CMake package) need nothing of it.
  if(libs)
    list(REMOVE_ITEM libs OpenMP::OpenMP_CXX)
  endif()
  target_link_libraries(zem PUBLIC zem_headers ${libs})
  target_link_libraries(zem PRIVATE OpenMP::OpenMP_CXX)
  get_property(private_libs GLOBAL PROPERTY ZEM_PRIVATE_LINK_LIBS)
  if(private_libs)
    list(REMOVE_DUPLICATES private_libs)
    target_link_libraries(zem PRIVATE ${private_libs})
  endif()
  # zem.h declares the functions of the shared libraries too (those whose
  # code libzem does not carry itself), so linking libzem brings them.
  get_property(shared GLOBAL PROPERTY ZEM_SHARED_LIBRARIES)
  foreach(lib ${shared})
    get_target_property(in_zem ${lib} ZEM_ALSO_IN_LIBZEM)
    if(NOT in_zem)
      target_link_libraries(zem PUBLIC ${lib})
    endif()
  endforeach()
  set_target_properties(zem PROPERTIES VERSION ${PROJECT_VERSION}
                                       SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()
