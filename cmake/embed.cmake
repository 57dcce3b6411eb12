# Compiles a file into the binary as a byte array, so the program ships no loose files.
# embed_file(TARGET file symbol) adds a generated source defining
#   extern const unsigned char symbol[]; extern const unsigned long symbol_size;
add_executable(embed_file ${CMAKE_SOURCE_DIR}/cmake/embed_file.cpp)
function(embed_file target file symbol)
  set(out ${CMAKE_BINARY_DIR}/generated/embed_${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND embed_file ${file} ${symbol} ${out}
    DEPENDS embed_file ${file}
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()
