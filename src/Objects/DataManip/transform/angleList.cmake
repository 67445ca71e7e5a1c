# Projection stacks with their Euler angles from an angle list, and stacks of
# small angular maps for the simultaneous minimisation. Both work on pixels
# through the image library's line engine (mrcImage/src).
set(angle_list_dir ${CMAKE_CURRENT_SOURCE_DIR}/src)
set(angle_list_inc ${CMAKE_CURRENT_SOURCE_DIR}/inc)
foreach(module_and_name
        "angle-list-loader:lmrcImageFileListAndEulerAngleDataRead"
        "small-map-assembler:lFETsmallMapSetCreate_forSimultaneousMinimization")
  string(REPLACE ":" ";" parts ${module_and_name})
  list(GET parts 0 module)
  list(GET parts 1 name)
  zem_object_module(${module}
    SOURCES ${angle_list_dir}/${name}.cpp
    HEADERS ${angle_list_inc}/${name}.h
    INCLUDE_DIRS ${angle_list_inc}
    LINK m)
  target_include_directories(${module} PRIVATE ${angle_list_dir}
                             ${PROJECT_SOURCE_DIR}/src/Objects/DataManip/mrcImage/src)
endforeach()
