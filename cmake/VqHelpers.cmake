# Exact single-precision results depend on no fused multiply-add being formed.
function(vq_exact_float target)
  target_compile_options(${target} PRIVATE -ffp-contract=off)
endfunction()

# vq_embed_files(<target> NAME TYPE FILE [NAME TYPE FILE ...])
# Compiles the files into <target> as entries of the built-in resource registry
# (media/resources.h), looked up by name and type without regard to case.
function(vq_embed_files target)
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  set(i 0)
  while(i LESS n)
    list(GET args ${i} name)
    math(EXPR i "${i} + 1")
    list(GET args ${i} type)
    math(EXPR i "${i} + 1")
    list(GET args ${i} file)
    math(EXPR i "${i} + 1")
    get_filename_component(abs "${file}" ABSOLUTE)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${target}_${name}_${type}.cpp")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DNAME=${name} -DTYPE=${type}
              -P ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
      DEPENDS "${abs}" ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
      COMMENT "Embedding ${name} (${type})")
    target_sources(${target} PRIVATE "${out}")
  endwhile()
endfunction()
