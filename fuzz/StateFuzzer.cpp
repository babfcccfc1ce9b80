// A host hands the plug-in any bytes as its state. Inputs that do not start
// with the block's magic number are also tried as the text of a block, so the
// reader is reached without the fuzzer having to find the header first.
#include "fuzz/FuzzSupport.h"

#include <climits>

namespace
{
    juce::MemoryBlock saved (VelmoraAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void restore (VelmoraAudioProcessor& p, const void* data, size_t size)
    {
        const velmora::fuzz::NonFiniteWatch watch (p);
        p.setStateInformation (data, static_cast<int> (juce::jmin (size, static_cast<size_t> (INT_MAX))));
        velmora::fuzz::requireSaneParameters (p);
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = velmora::fuzz::processor();
    restore (p, data, size);

    if (size < 4 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
    {
        juce::MemoryOutputStream block;
        block.writeInt (0x21324356);
        block.writeInt (static_cast<int> (juce::jmin (size, static_cast<size_t> (INT_MAX))));
        block.write (data, size);
        block.writeByte (0);
        restore (p, block.getData(), block.getDataSize());
    }

    // What was restored is saved, and reads back as the same state.
    const auto first = saved (p);
    restore (p, first.getData(), first.getSize());
    if (saved (p) != first)
        velmora::fuzz::fail ("a saved state does not restore to itself");

    return 0;
}
