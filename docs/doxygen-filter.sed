# Doxygen input filter for the public headers. Their doc comments are plain comments, as the
# rest of the code's: a block comment opened by a line of its own before a class, line comments
# on lines of their own before a declaration, and a line comment after an enumerator or member.
# This marks them for Doxygen, without touching the files.
s@^([[:space:]]*)/\*$@\1/**@
s@^([[:space:]]*)//( |$)@\1///\2@
s@([,;])[[:space:]]*// (.*)$@\1 ///< \2@
