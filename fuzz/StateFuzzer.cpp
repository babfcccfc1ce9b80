// A host hands the plug-in any bytes as its state. Inputs that do not start
// with the block's magic number are also tried as the text of a block, so the
// reader is reached without the fuzzer having to find the header first.
#include "fuzz/FuzzSupport.h"

#include "engine/StateBlock.h"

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

    // What was restored is saved, and reads back as the same state, here and in
    // another instance.
    const auto first = saved (p);
    if (velmora::StateBlock::parse (first.getData(), static_cast<int> (first.getSize())) == nullptr)
        velmora::fuzz::fail ("a saved state is refused by the reader");

    restore (p, first.getData(), first.getSize());
    if (saved (p) != first)
        velmora::fuzz::fail ("a saved state does not restore to itself");

    // Never destroyed, like the first: the run ends without the framework's shutdown.
    static auto& other = *new VelmoraAudioProcessor();
    restore (other, first.getData(), first.getSize());
    if (saved (other) != first)
        velmora::fuzz::fail ("a saved state does not restore in another instance");

    return 0;
}
