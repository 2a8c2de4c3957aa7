# Batched ("unity") compilation. Most of a unit's compile time goes on the
# same library headers (well over 100,000 lines a unit: the C++ library, Qt,
# OpenCV, GoogleTest), so the units of a target are compiled in batches that
# parse them once. -DMORVEXA_UNITY=OFF compiles every file on its own.
option(MORVEXA_UNITY "Compile the libraries and test programs in batches of units" ON)

# morvexa_unity_batches(<target> <batches> [OWN_USING_APART] <source>...)
# A unit's batch is fixed by its file name alone, so adding or removing a file
# never moves the others into a batch with names they have not met. Names in
# an unnamed namespace are shared by the files of a batch: a file whose
# helpers collide with another's keeps them in a named namespace of its own,
# or is compiled alone (SKIP_UNITY_BUILD_INCLUSION). OWN_USING_APART keeps a
# file that opens one of our namespaces with a using-directive at file scope
# out of the hashed batches, where it would open it for the files after it
# too: such files are batched with the files that open the same namespaces,
# and only with them.
function(morvexa_unity_batches target batches)
  if(NOT MORVEXA_UNITY)
    return()
  endif()
  cmake_parse_arguments(U "OWN_USING_APART" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(src IN LISTS U_UNPARSED_ARGUMENTS)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    if(U_OWN_USING_APART)
      file(STRINGS ${src} directives REGEX "^using namespace ")
      list(FILTER directives EXCLUDE REGEX "^using namespace std")
      if(directives)
        list(SORT directives)
        string(MD5 digest "${directives}")
        string(SUBSTRING ${digest} 0 8 head)
        set_source_files_properties(${src} TARGET_DIRECTORY ${target}
          PROPERTIES UNITY_GROUP using_${head})
        continue()
      endif()
    endif()
    get_filename_component(name ${src} NAME)
    string(MD5 digest ${name})
    string(SUBSTRING ${digest} 0 2 head)
    math(EXPR batch "0x${head} % ${batches}")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP batch${batch})
  endforeach()
endfunction()

# The number of batches for <count> units at about <per_batch> units a batch.
function(morvexa_unity_batch_count out count per_batch)
  math(EXPR batches "(${count} + ${per_batch} - 1) / ${per_batch}")
  if(batches LESS 1)
    set(batches 1)
  endif()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()
