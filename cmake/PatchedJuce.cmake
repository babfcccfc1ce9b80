# Debian's JUCE 7.0.5 with the fixes in cmake/juce-patches: its modules are copied into
# the build folder and patched when the project is configured, and every target of this
# configuration compiles that copy. Debian's CMake package (its juceaide and helper
# scripts) is used as it stands; only the modules' folder changes.
#
# Each patch is a unified diff against the modules folder (patch -p1), applied in the
# order of the file names. The copy is made again whenever a patch or Debian's JUCE changes.

set (VELMORA_JUCE_PATCHES_DIR "${CMAKE_CURRENT_LIST_DIR}/juce-patches")
# To see a patch's test fail without it: -DVELMORA_JUCE_PATCHES_LEFT_OUT="0002;0003".
set (VELMORA_JUCE_PATCHES_LEFT_OUT "" CACHE STRING "Numbers of the JUCE patches not to apply")

function (velmora_prepare_patched_juce)
    set (root "${CMAKE_BINARY_DIR}/juce-patched")
    # The host's package, also when cross-compiling: juceaide runs on this machine.
    # JUCE_DIR names it on the first run only; then it names the copy.
    set (systemPackage "${JUCE_DIR}")
    if (NOT systemPackage OR systemPackage MATCHES "^${root}")
        file (GLOB candidates LIST_DIRECTORIES true /usr/lib/*/cmake/JUCE-7.0.5 /usr/lib/cmake/JUCE-7.0.5)
        if (NOT candidates)
            message (FATAL_ERROR "Debian's JUCE 7.0.5 is missing (apt-get install juce-modules-source juce-tools)")
        endif()
        list (GET candidates 0 systemPackage)
    endif()
    set (systemConfig "${systemPackage}/JUCEConfig.cmake")
    file (READ "${systemConfig}" configText)
    if (NOT configText MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)\"")
        message (FATAL_ERROR "Cannot find the modules folder in ${systemConfig}")
    endif()
    set (systemModules "${CMAKE_MATCH_1}")

    file (GLOB patches "${VELMORA_JUCE_PATCHES_DIR}/*.patch")
    list (SORT patches)
    foreach (number IN LISTS VELMORA_JUCE_PATCHES_LEFT_OUT)
        list (FILTER patches EXCLUDE REGEX "/${number}-[^/]*$")
    endforeach()
    set_property (DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${patches} "${VELMORA_JUCE_PATCHES_DIR}" "${systemConfig}" "${systemModules}/juce_core/juce_core.h")

    # What the copy is made from: Debian's package version and every patch's contents.
    execute_process (COMMAND dpkg-query -W -f=\${Version} juce-modules-source
                     OUTPUT_VARIABLE debianVersion ERROR_QUIET)
    set (recipe "${systemModules} ${debianVersion}")
    foreach (patch IN LISTS patches)
        file (SHA256 "${patch}" digest)
        string (APPEND recipe " ${digest}")
    endforeach()
    string (SHA256 recipeDigest "${recipe}")

    set (modules "${root}/modules")
    set (stamp "${root}/recipe.sha256")
    set (madeFrom "")
    if (EXISTS "${stamp}")
        file (READ "${stamp}" madeFrom)
    endif()

    if (NOT madeFrom STREQUAL recipeDigest)
        find_program (VELMORA_PATCH_PROGRAM patch REQUIRED)
        # Patched in a staging folder, then only the files that differ are written into the
        # copy, so that a new patch recompiles what it touches, not the whole of JUCE.
        set (staging "${root}/staging")
        file (REMOVE_RECURSE "${staging}")
        file (COPY "${systemModules}/" DESTINATION "${staging}")
        foreach (patch IN LISTS patches)
            get_filename_component (patchName "${patch}" NAME)
            execute_process (COMMAND "${VELMORA_PATCH_PROGRAM}" -p1 --forward --batch --quiet -i "${patch}"
                             WORKING_DIRECTORY "${staging}"
                             RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
            if (failed)
                file (REMOVE_RECURSE "${staging}")
                file (REMOVE "${stamp}")
                message (FATAL_ERROR "JUCE patch ${patchName} does not apply to ${systemModules}:\n${output}")
            endif()
        endforeach()
        file (GLOB_RECURSE stagedFiles RELATIVE "${staging}" "${staging}/*")
        foreach (staged IN LISTS stagedFiles)
            get_filename_component (folder "${modules}/${staged}" DIRECTORY)
            file (MAKE_DIRECTORY "${folder}")
            file (COPY_FILE "${staging}/${staged}" "${modules}/${staged}" ONLY_IF_DIFFERENT)
        endforeach()
        file (REMOVE_RECURSE "${staging}")
        file (WRITE "${stamp}" "${recipeDigest}")
        list (LENGTH patches count)
        message (STATUS "JUCE 7.0.5 from ${systemModules} with ${count} patches, in ${modules}")
    endif()

    # Debian's package file, pointed at the copy.
    string (REPLACE "${systemModules}" "${modules}" configText "${configText}")
    string (REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${systemPackage}" configText "${configText}")
    file (WRITE "${root}/cmake/JUCEConfig.cmake" "${configText}")
    configure_file ("${systemPackage}/JUCEConfigVersion.cmake" "${root}/cmake/JUCEConfigVersion.cmake" COPYONLY)

    set (VELMORA_JUCE_MODULES_DIR "${modules}" PARENT_SCOPE)
    set (VELMORA_JUCE_PACKAGE_DIR "${root}/cmake" PARENT_SCOPE)
endfunction()

velmora_prepare_patched_juce()
# At file scope: JUCE's package sets variables its functions read later.
set (JUCE_DIR "${VELMORA_JUCE_PACKAGE_DIR}" CACHE PATH "Debian's JUCE package, patched" FORCE)
find_package (JUCE 7.0.5 CONFIG REQUIRED
    PATHS "${VELMORA_JUCE_PACKAGE_DIR}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
