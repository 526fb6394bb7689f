# Include roots of one layer each, so that a target sees only the layers it links: the root
# <build>/include/<name> holds nothing but a link <path> -> <source>/<path>.
#
#   chidon_layer_root(chidon_engine engine)  # "engine/loop.h" for whoever links chidon_engine
#
# Every include keeps the spelling "folder/file.h"; a folder that is not linked is not there.
function(chidon_layer_root target path)
  string(REPLACE "/" "_" name "${path}")
  set(root "${PROJECT_BINARY_DIR}/include/${name}")
  get_filename_component(parent "${root}/${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${path}" "${root}/${path}" SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
