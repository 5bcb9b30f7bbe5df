# Warnings of our own C++ fail the build when QUARVEL_WERROR is on (the test
# builds). Third-party code keeps its own flags: headers from outside come in
# as system headers, and QuickJS is C, compiled without warnings.
function(quarvel_warnings_as_errors dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    quarvel_warnings_as_errors(${d})
  endforeach()
endfunction()
