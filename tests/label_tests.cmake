# Run by CTest after the test programs have listed their cases: gives every case that names an
# outside program in its suite or test name (tests/support/foreign_readers.h) the label of
# that program and the label `external`. `tabulet_test_lists` names the variables that hold
# each program's case names.
set(tabulet_outside_programs Postgres Sqlite Perl Python)
foreach(list IN LISTS tabulet_test_lists)
  foreach(test IN LISTS ${list})
    set(labels)
    foreach(program IN LISTS tabulet_outside_programs)
      if(test MATCHES "${program}")
        string(TOLOWER "${program}" label)
        list(APPEND labels external ${label})
      endif()
    endforeach()
    if(labels)
      list(REMOVE_DUPLICATES labels)
      set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
endforeach()
