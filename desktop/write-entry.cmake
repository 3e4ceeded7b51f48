# Run by `make install`: writes the menu entry with Exec naming the program under the prefix of
# this install, quoted and escaped as the desktop entry format asks (a prefix may hold blanks).
set(program "${CMAKE_INSTALL_PREFIX}/${QW_BINDIR}/quillwave")
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "\"${exec}\"")
configure_file("${QW_ENTRY_TEMPLATE}" "${QW_ENTRY}" @ONLY)
