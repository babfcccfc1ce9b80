# Embeds files in a static library through JUCE's juceaide, as juce_add_binary_data does, but
# regenerated only when one of the files changes: JUCE's function rewrites its list of inputs
# at every configure (so every run of tools/build.sh or tools/test.sh compiled the resources
# again) and does not depend on the files themselves.
#
# velmora_add_binary_data (TARGET NAMESPACE ns HEADER_NAME name.h SOURCES file...)
function (velmora_add_binary_data target)
    cmake_parse_arguments (ARG "" "NAMESPACE;HEADER_NAME" "SOURCES" ${ARGN})

    set (folder "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode")
    set (inputs "")
    set (outputs "")
    set (index 0)
    foreach (source IN LISTS ARG_SOURCES)
        get_filename_component (source "${source}" ABSOLUTE)
        string (APPEND inputs "${source}\n")
        list (APPEND absoluteSources "${source}")
        math (EXPR index "${index} + 1")
        list (APPEND outputs "${folder}/BinaryData${index}.cpp")
    endforeach()
    list (APPEND outputs "${folder}/${ARG_HEADER_NAME}")

    # Written only when the list changes, so that its time stamp means something.
    set (inputList "${folder}/input_file_list")
    file (CONFIGURE OUTPUT "${inputList}" CONTENT "${inputs}" @ONLY)

    add_custom_command (OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata "${ARG_NAMESPACE}" "${ARG_HEADER_NAME}" "${folder}" "${inputList}"
        DEPENDS "${inputList}" ${absoluteSources}
        COMMENT "Embedding ${index} resources in ${ARG_HEADER_NAME}"
        VERBATIM)

    add_library (${target} STATIC ${outputs})
    target_include_directories (${target} INTERFACE "${folder}")
    target_compile_features (${target} PRIVATE cxx_std_17)
    if (ARG_HEADER_NAME STREQUAL "BinaryData.h")
        target_compile_definitions (${target} INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
    endif()
endfunction()
