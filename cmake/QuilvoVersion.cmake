# quilvo_stamp_version(target major minor release build): after every link, puts a
# VS_VERSIONINFO block with that file version into the program's ".quilvo_version" section, so
# the version check can compare an installed Linux program by version as it does a Windows one.
# The section is not loaded at run time; it only costs a few hundred bytes in the file.
# GNU objcopy from binutils, whichever compiler builds: the fixtures need its generic ELF formats.
find_program(QUILVO_OBJCOPY objcopy REQUIRED)

function(quilvo_stamp_version target major minor release build)
  set(block "${CMAKE_CURRENT_BINARY_DIR}/${target}.quilvo_version.bin")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:quilvo_version_block> ${block} ${major} ${minor} ${release} ${build}
            Quilvo ${target}
    COMMAND ${QUILVO_OBJCOPY} --remove-section .quilvo_version
            --add-section .quilvo_version=${block}
            --set-section-flags .quilvo_version=noload,readonly
            $<TARGET_FILE:${target}>
    COMMENT "Stamping ${target} with version ${major}.${minor}.${release}.${build}"
    VERBATIM)
  add_dependencies(${target} quilvo_version_block)
endfunction()

# quilvo_program_version(target): the project's version (project(Quilvo VERSION ...), the one
# place it is set) for a program of the product: QUILVO_VERSION, which its --version prints,
# and the same number in its version block.
function(quilvo_program_version target)
  target_compile_definitions(${target} PRIVATE QUILVO_VERSION="${PROJECT_VERSION}")
  quilvo_stamp_version(${target} ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR}
                       ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
endfunction()
